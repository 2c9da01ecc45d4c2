// Module load and unload: board variants, GPIO routing of the UART
// interrupts, the registration and its failure, the log lines; and the
// interrupt acknowledgement at the GPIO unit.
#include "tests/driver/auxuart_test_support.h"

namespace auxuart_test {
namespace {

using glowsim::SimulatedUnit;
using host::RegisterAccess;
using sim::GpioUnit;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr std::uint32_t kGpioRegisters[] = {GpioUnit::kGpmd2, GpioUnit::kGpmd1,
                                            GpioUnit::kIntTypeHigh, GpioUnit::kIntEnable,
                                            GpioUnit::kIntMask};

struct Variant {
    std::uint16_t value;
    std::uint32_t base0;
    std::uint32_t base1;
};

class GoodVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(GoodVariants, LoadPlacesUartsAndRegistersTable) {
    const Variant& v = GetParam();
    SimulatedUnit unit(v.value);
    ASSERT_EQ(unit.loadModule(), 0);
    EXPECT_EQ(unit.channel(0).base, v.base0);
    EXPECT_EQ(unit.channel(1).base, v.base1);

    const file_operations* fops = unit.registeredFops(99);
    ASSERT_NE(fops, nullptr);
    EXPECT_EQ(fops->owner, &host_this_module);
    EXPECT_NE(fops->read, nullptr);
    EXPECT_NE(fops->write, nullptr);
    EXPECT_NE(fops->ioctl, nullptr);
    EXPECT_NE(fops->open, nullptr);
    EXPECT_NE(fops->release, nullptr);
    EXPECT_EQ(fops->llseek, nullptr);
    EXPECT_EQ(fops->readdir, nullptr);
    EXPECT_EQ(fops->poll, nullptr);
    EXPECT_EQ(fops->mmap, nullptr);
    EXPECT_EQ(fops->flush, nullptr);
    EXPECT_EQ(fops->fsync, nullptr);
    EXPECT_EQ(fops->fasync, nullptr);
    EXPECT_EQ(fops->lock, nullptr);
    EXPECT_EQ(fops->readv, nullptr);
    EXPECT_EQ(fops->writev, nullptr);

    // Both channels work at those addresses, interrupts included.
    Bench bench(unit);
    for (unsigned ch = 0; ch < 2; ++ch) {
        const int fd = unit.open(ch);
        ASSERT_GE(fd, 0);
        bench.farEndSends(ch, {0x30, 0x31});
        std::vector<std::uint8_t> got;
        EXPECT_EQ(bench.readAll(fd, got, 4), 2);
        EXPECT_EQ(unit.close(fd), 0);
    }
    EXPECT_THAT(unit.violations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Variants, GoodVariants,
                         ::testing::Values(Variant{0x8000, 0xBE000000, 0xBE800000},
                                           Variant{0xBFFF, 0xBE000000, 0xBE800000},
                                           Variant{0x4000, 0xBF000000, 0xBF400000},
                                           Variant{0x7FFF, 0xBF000000, 0xBF400000}));

class BadVariants : public ::testing::TestWithParam<std::uint16_t> {};

TEST_P(BadVariants, LoadFailsWithoutTouchingGpioAndUnregisters) {
    SimulatedUnit unit(GetParam());
    unit.setTracing(true);
    EXPECT_EQ(unit.loadModule(), -1);
    EXPECT_THAT(unit.trace(), ElementsAre(RegisterAccess{false, 0xAA000000, GetParam(), false}));
    EXPECT_EQ(unit.registeredFops(99), nullptr);
    EXPECT_THAT(unit.log().lines(), IsEmpty());
    EXPECT_THAT(unit.violations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Variants, BadVariants, ::testing::Values(0x0000, 0xC000, 0x3FFF));

TEST(ModuleLoad, RegisterChrdevFailureIsLoggedAndReturned) {
    SimulatedUnit unit;
    unit.setTracing(true);
    unit.failNextRegisterChrdev(-16);
    EXPECT_EQ(unit.loadModule(), -16);
    EXPECT_THAT(unit.log().lines(),
                ElementsAre("<5>ERR:auxuart:init_modlue: register_chardev ret=-16\n"));
    EXPECT_THAT(unit.trace(), IsEmpty());
    EXPECT_EQ(unit.registeredFops(99), nullptr);
    EXPECT_THAT(unit.violations(), IsEmpty());
}

struct GpioCase {
    std::uint16_t before[5];  // GPMD2REG, GPMD1REG, GPINTTYPH, GPINTEN, GPINTMSK
    std::uint16_t after[5];
};

class GpioSetup : public ::testing::TestWithParam<GpioCase> {};

TEST_P(GpioSetup, LoadRoutesUartLinesAndLogsOldAndNewValues) {
    const GpioCase& c = GetParam();
    SimulatedUnit unit;
    for (int i = 0; i < 5; ++i) unit.hardware().gpio().poke(kGpioRegisters[i], c.before[i]);
    ASSERT_EQ(unit.loadModule(), 0);

    const char* names[5] = {"GPMD2REG", "GPMD1REG", "GPINTTYPH", "GPINTEN", "GPINTMSK"};
    std::vector<std::string> expectedLog;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(unit.hardware().gpio().peek(kGpioRegisters[i]), c.after[i]) << names[i];
        char line[64];
        std::snprintf(line, sizeof line, "<6>auxuart instaled.  %s=%x\n", names[i], c.before[i]);
        expectedLog.push_back(line);
        std::snprintf(line, sizeof line, "<6>auxuart instaled.  %s=%x\n", names[i], c.after[i]);
        expectedLog.push_back(line);
    }
    EXPECT_EQ(unit.log().lines(), expectedLog);
    EXPECT_THAT(unit.violations(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GpioSetup,
    ::testing::Values(GpioCase{{0, 0, 0, 0, 0}, {0xF000, 0x0800, 0x5000, 0xC000, 0x0000}},
                      GpioCase{{0, 0, 0xFFFF, 0, 0}, {0xF000, 0x0800, 0x5FFF, 0xC000, 0x0000}},
                      GpioCase{{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
                               {0xFFFF, 0x0BFF, 0x5FFF, 0xFFFF, 0x3FFF}},
                      // Lines 14 and 15 before the load of types that latch
                      // nothing while the UARTs are silent (high level, rising).
                      GpioCase{{0x0A5A, 0xA5A5, 0xD5A5, 0x1234, 0xC321},
                               {0xFA5A, 0x09A5, 0x55A5, 0xD234, 0x0321}}));

TEST(ModuleLoad, FixedLogLinesFromZeroedGpio) {
    // The lines as the kernel log shows them, spelled out once.
    SimulatedUnit unit;
    ASSERT_EQ(unit.loadModule(), 0);
    EXPECT_THAT(
        unit.log().lines(),
        ElementsAre("<6>auxuart instaled.  GPMD2REG=0\n", "<6>auxuart instaled.  GPMD2REG=f000\n",
                    "<6>auxuart instaled.  GPMD1REG=0\n", "<6>auxuart instaled.  GPMD1REG=800\n",
                    "<6>auxuart instaled.  GPINTTYPH=0\n", "<6>auxuart instaled.  GPINTTYPH=5000\n",
                    "<6>auxuart instaled.  GPINTEN=0\n", "<6>auxuart instaled.  GPINTEN=c000\n",
                    "<6>auxuart instaled.  GPINTMSK=0\n", "<6>auxuart instaled.  GPINTMSK=0\n"));
}

TEST(ModuleUnload, DisablesAndMasksUartLinesOnlyAndLogsOldValues) {
    SimulatedUnit unit;
    GpioUnit& gpio = unit.hardware().gpio();
    gpio.poke(GpioUnit::kIntEnable, 0x1234);
    gpio.poke(GpioUnit::kIntMask, 0xC321);
    ASSERT_EQ(unit.loadModule(), 0);
    const std::uint16_t modes[3] = {gpio.peek(GpioUnit::kGpmd2), gpio.peek(GpioUnit::kGpmd1),
                                    gpio.peek(GpioUnit::kIntTypeHigh)};
    unit.log().clear();

    EXPECT_EQ(unit.unloadModule(), 0);
    EXPECT_EQ(gpio.peek(GpioUnit::kIntEnable), 0x1234);
    EXPECT_EQ(gpio.peek(GpioUnit::kIntMask), 0xC321);
    EXPECT_EQ(gpio.peek(GpioUnit::kGpmd2), modes[0]);
    EXPECT_EQ(gpio.peek(GpioUnit::kGpmd1), modes[1]);
    EXPECT_EQ(gpio.peek(GpioUnit::kIntTypeHigh), modes[2]);
    EXPECT_THAT(unit.log().lines(),
                ElementsAre("<6>auxuart released\n", "<6>auxuart released.  GPINTEN=d234\n",
                            "<6>auxuart released.  GPINTMSK=321\n"));
    EXPECT_EQ(unit.registeredFops(99), nullptr);

    // Loaded again, the module works as after the first load.
    ASSERT_EQ(unit.loadModule(), 0);
    EXPECT_GE(unit.open(0), 0);
    EXPECT_THAT(unit.violations(), IsEmpty());
}

// Status bits the boot monitor left latched on the UART lines (and one on
// another line): load clears the two UART bits before it enables and unmasks
// their lines, so nothing is pending before the first open installs a
// handler; the other line's bit is not the module's to clear.
TEST(ModuleLoad, StatusLatchedBeforeLoadIsClearedBeforeLinesAreEnabled) {
    SimulatedUnit unit;
    GpioUnit& gpio = unit.hardware().gpio();
    gpio.poke(GpioUnit::kIntTypeHigh, 0xF000);  // lines 14 and 15 high level before the load
    gpio.poke(GpioUnit::kIntStatus, 0xC001);
    ASSERT_EQ(unit.loadModule(), 0);
    unit.advanceBy(1000);
    EXPECT_EQ(gpio.peek(GpioUnit::kIntStatus), 0x0001);
    EXPECT_EQ(gpio.pendingLines() & 0xC000, 0);
    EXPECT_THAT(unit.violations(), IsEmpty());

    // The lines work once a point is open.
    Bench bench(unit);
    const int fd = unit.open(1);
    ASSERT_GE(fd, 0);
    bench.farEndSends(1, {0x5A});
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, 4), 1);
    EXPECT_EQ(unit.close(fd), 0);
    EXPECT_THAT(unit.violations(), IsEmpty());
}

class InterruptAck : public LoadedUnit, public ::testing::WithParamInterface<unsigned> {};

TEST_P(InterruptAck, HandlerAcknowledgesOnlyItsOwnStatusBit) {
    const unsigned ch = GetParam();
    const std::uint16_t own = ch == 0 ? 0x4000 : 0x8000;
    const int fd = openChannel(ch);
    unit.hardware().gpio().poke(GpioUnit::kIntStatus, 0x0F0F);  // unrelated lines pending
    unit.setTracing(true);
    bench.farEndSends(ch, {0x77});

    std::vector<std::uint16_t> statusWrites;
    for (const RegisterAccess& a : unit.trace()) {
        if (a.write && a.address == kGpioStatus) {
            EXPECT_TRUE(a.inInterrupt);
            statusWrites.push_back(a.value);
        }
    }
    EXPECT_THAT(statusWrites, ElementsAre(own));
    EXPECT_EQ(unit.hardware().gpio().peek(GpioUnit::kIntStatus), 0x0F0F);
    EXPECT_EQ(channel(ch).rx_count, 1);
    EXPECT_EQ(unit.close(fd), 0);
}

INSTANTIATE_TEST_SUITE_P(BothChannels, InterruptAck, ::testing::Values(0U, 1U));

// Received data and transmit-empty pending together: one call serves both
// and returns with the UART's interrupt output low, so that the next source
// makes a new rising edge on the GPIO line.
TEST_F(LoadedUnit, HandlerServesEverySourceBeforeReturning) {
    const int fd = openChannel(0);
    int code = 10;
    ASSERT_EQ(unit.ioctlInt(fd, kSetSpeed, code), 0);
    unit.hardware().gpio().poke(GpioUnit::kIntMask, 0x4000);  // hold the interrupt back
    ASSERT_EQ(unit.writeFrom(fd, sequence(1, 6)), 6);
    bench.farEndSends(0, {0x5A});  // runs until the line is quiet: THR empty too
    sim::Uart16550& uart = unit.hardware().uart(0);
    ASSERT_TRUE(uart.interruptAsserted());
    ASSERT_EQ(uart.lineStatus() & 0x01, 0x01);

    unit.setTracing(true);
    unit.hardware().gpio().poke(GpioUnit::kIntMask, 0x0000);
    unit.advanceBy(0);
    // IIR as each handler call read it; a call begins with the acknowledge.
    std::vector<std::vector<std::uint16_t>> iirByCall(1);
    for (const RegisterAccess& a : unit.trace()) {
        ASSERT_TRUE(a.inInterrupt);
        if (!a.write && a.address == kGpioStatus && !iirByCall.back().empty()) {
            iirByCall.emplace_back();
        }
        if (!a.write && a.address == uartReg(0, 0x4)) iirByCall.back().push_back(a.value);
    }
    // Received data, then THR empty, then none pending, in the first call.
    EXPECT_THAT(iirByCall[0], ElementsAre(0x04, 0x02, 0x01));
    // Feeding the idle transmitter emptied THR for a moment (a short edge on
    // the line): at most one more call, which finds nothing to do.
    EXPECT_LE(iirByCall.size(), 2U);
    if (iirByCall.size() == 2) {
        EXPECT_THAT(iirByCall[1], ElementsAre(0x01));
    }
    EXPECT_EQ(channel(0).rx_count, 1);
    EXPECT_FALSE(uart.interruptAsserted());

    bench.runUntilQuiet();
    EXPECT_THAT(bench.sent[0], ElementsAreArray(sequence(1, 6)));
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, 8), 1);
    EXPECT_THAT(got, ElementsAre(0x5A));
    EXPECT_EQ(unit.close(fd), 0);
}

TEST_F(LoadedUnit, InterruptWithNoSourceAcknowledgesAndReadsModemStatus) {
    const int fd = openChannel(0);
    // A status bit latched with the UART quiet (IIR reads 0x01).
    unit.hardware().gpio().poke(GpioUnit::kIntStatus, 0x4000);
    unit.setTracing(true);
    unit.advanceBy(1000);  // delivered when the unit's clock runs
    std::vector<RegisterAccess> handled;
    for (const RegisterAccess& a : unit.trace()) {
        if (a.inInterrupt) handled.push_back(a);
    }
    // Acknowledge first; the first IIR read is served even with bit 0 set.
    EXPECT_THAT(handled, ElementsAre(RegisterAccess{false, kGpioStatus, 0x4000, true},
                                     RegisterAccess{true, kGpioStatus, 0x4000, true},
                                     RegisterAccess{false, uartReg(0, 0x4), 0x01, true},
                                     RegisterAccess{false, uartReg(0, 0xC), 0x00, true}));
    EXPECT_EQ(unit.hardware().gpio().peek(GpioUnit::kIntStatus), 0);
    EXPECT_EQ(unit.close(fd), 0);
}

}  // namespace
}  // namespace auxuart_test
