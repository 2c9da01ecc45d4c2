// Open and release of a channel: exclusivity, minor check, the register
// sequences, what every open resets, and a failing interrupt registration.
#include "tests/driver/auxuart_test_support.h"

namespace auxuart_test {
namespace {

using host::RegisterAccess;
using sim::GpioUnit;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// put and got build the expected trace entries for writes and reads made outside interrupt
// context.
RegisterAccess put(std::uint64_t address, std::uint16_t value) {
    return RegisterAccess{true, address, value, false};
}
RegisterAccess got(std::uint64_t address, std::uint16_t value) {
    return RegisterAccess{false, address, value, false};
}

class OpenClose : public LoadedUnit, public ::testing::WithParamInterface<unsigned> {};

TEST_P(OpenClose, OpenProgramsUartInOrderAndRegistersHandler) {
    const unsigned ch = GetParam();
    // Other lines' status bits are set, so the trace shows open reading them and still writing
    // 0x0000.
    unit.hardware().gpio().poke(GpioUnit::kIntStatus, 0x0F0F);  // other lines' bits
    unit.setTracing(true);
    ASSERT_GE(unit.open(ch), 0);

    // Before the receive interrupt goes on, open clears what a previous user
    // may have left: LSR, RBR and the channel's own GPIO status bit (and
    // only that bit: the others are written as 0).
    EXPECT_THAT(unit.trace(), ElementsAre(put(uartReg(ch, 0x2), 0x00), put(uartReg(ch, 0x6), 0x80),
                                          put(uartReg(ch, 0x0), 0x60), put(uartReg(ch, 0x2), 0x00),
                                          put(uartReg(ch, 0x6), 0x03), put(uartReg(ch, 0x8), 0x0A),
                                          put(uartReg(ch, 0x8), 0x0B), got(uartReg(ch, 0xA), 0x60),
                                          got(uartReg(ch, 0x0), 0x00), got(kGpioStatus, 0x0F0F),
                                          put(kGpioStatus, 0x0000), put(uartReg(ch, 0x2), 0x01)));
    // Each channel's handler is on interrupt 54 plus its channel number, and its dev pointer is
    // that channel's struct.
    const host::IrqRegistration* irq = unit.irqRegistration(54 + ch);
    ASSERT_NE(irq, nullptr);
    EXPECT_EQ(irq->flags, 0x20000000UL);
    EXPECT_EQ(irq->name, "xuart");
    EXPECT_EQ(irq->dev, &channel(ch));
    EXPECT_EQ(channel(ch).open_count, 1);
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>xuart_open\n"));
}

TEST_P(OpenClose, CloseSilencesUartAndReleasesHandler) {
    const unsigned ch = GetParam();
    const int fd = openChannel(ch);
    unit.setTracing(true);
    EXPECT_EQ(unit.close(fd), 0);

    // Close writes only IER 0x00, turning off UART interrupts, and then MCR 0x01; the rings and
    // speed are left for the next open to reset.
    EXPECT_THAT(unit.trace(),
                ElementsAre(put(uartReg(ch, 0x2), 0x00), put(uartReg(ch, 0x8), 0x01)));
    EXPECT_EQ(unit.irqRegistration(54 + ch), nullptr);
    EXPECT_EQ(channel(ch).open_count, 0);
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>xuart_open\n", "<6>xuart_close\n"));
    EXPECT_FALSE(unit.hardware().uart(ch).interruptAsserted());
}

INSTANTIATE_TEST_SUITE_P(BothChannels, OpenClose, ::testing::Values(0U, 1U));

TEST_F(LoadedUnit, SecondOpenFailsWithEalreadyAndLeavesFirstOpenerWorking) {
    const int first = openChannel(0);
    int code = 10;
    ASSERT_EQ(unit.ioctlInt(first, kSetSpeed, code), 0);

    // A second open of a busy channel gives -149 and must not reprogram the UART the first opener
    // is using.
    EXPECT_EQ(unit.open(0), -149);

    // The first opener's channel still runs at its speed and receives.
    EXPECT_EQ(unit.hardware().uart(0).divisor(), 16);
    bench.farEndSends(0, {0x41, 0x42});
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(first, got, 8), 2);
    EXPECT_THAT(got, ElementsAre(0x41, 0x42));
    EXPECT_EQ(channel(0).open_count, 1);

    // The other channel is independent.
    const int other = openChannel(1);
    EXPECT_EQ(unit.close(other), 0);
}

TEST_F(LoadedUnit, ReopenAfterCloseResetsRingsAndSpeed) {
    const int fd = openChannel(0);
    int code = 10;
    ASSERT_EQ(unit.ioctlInt(fd, kSetSpeed, code), 0);
    bench.farEndSends(0, sequence(1, 5));
    std::vector<std::uint8_t> got;
    ASSERT_EQ(bench.readAll(fd, got, 2), 2);
    // 40 bytes are far more than the UART can hold, so most are still in the transmit ring when
    // close runs.
    ASSERT_EQ(unit.writeFrom(fd, sequence(1, 40)), 40);  // still queued at close
    ASSERT_EQ(unit.close(fd), 0);

    const int again = openChannel(0);
    const xuart_channel& c = channel(0);
    // Reopen goes back to speed code 7 and divisor 96, whatever the last user set.
    EXPECT_EQ(c.speed_code, 7);
    EXPECT_EQ(unit.hardware().uart(0).divisor(), 96);
    EXPECT_EQ(c.rx_in, 0);
    EXPECT_EQ(c.rx_out, 0);
    EXPECT_EQ(c.rx_count, 0);
    EXPECT_EQ(c.tx_in, 0);
    EXPECT_EQ(c.tx_out, 0);
    EXPECT_EQ(c.tx_count, 0);
    // After open, IER 0x01 enables only the receive interrupt, because the transmit ring is empty.
    EXPECT_EQ(unit.hardware().uart(0).ier(), 0x01);
    int waiting = -1;
    EXPECT_EQ(unit.ioctlInt(again, kBytesWaiting, waiting), 0);
    EXPECT_EQ(waiting, 0);
}

TEST_F(LoadedUnit, ClosingStopsTransmissionAtOnce) {
    const int fd = openChannel(0);
    ASSERT_EQ(unit.writeFrom(fd, sequence(1, 10)), 10);
    ASSERT_EQ(unit.close(fd), 0);
    bench.runUntilQuiet();
    // Only what the UART already held (shift register and THR) leaves.
    EXPECT_THAT(bench.sent[0], ElementsAre(1, 2));
}

TEST_F(LoadedUnit, OpenOfMinorBeyondChannelsFailsWithEnoentAfterLogging) {
    // Minors 2, 3 and 255 each log the open line and then fail with -2, with no register access.
    for (unsigned minor : {2U, 3U, 255U}) {
        unit.log().clear();
        unit.setTracing(true);
        EXPECT_EQ(unit.open(minor), -2) << minor;
        EXPECT_THAT(unit.log().lines(), ElementsAre("<6>xuart_open\n")) << minor;
        EXPECT_THAT(unit.trace(), IsEmpty()) << minor;
    }
    EXPECT_EQ(channel(0).open_count, 0);
    EXPECT_EQ(channel(1).open_count, 0);
}

TEST_F(LoadedUnit, FailedInterruptRegistrationUndoesOpen) {
    unit.failNextRequestIrq(-16);
    EXPECT_EQ(unit.open(1), -16);

    EXPECT_EQ(channel(1).open_count, 0);
    EXPECT_EQ(unit.irqRegistration(55), nullptr);
    // IER 0x00 and MCR 0x01 match the state close leaves, so the failed open undoes its UART
    // setup.
    EXPECT_EQ(unit.hardware().uart(1).ier(), 0x00);
    EXPECT_EQ(unit.hardware().uart(1).mcr(), 0x01);
    EXPECT_FALSE(unit.hardware().uart(1).interruptAsserted());

    // The channel is not left busy: the next open works.
    const int fd = openChannel(1);
    EXPECT_EQ(unit.close(fd), 0);
}

TEST_F(LoadedUnit, ReleaseWithOpenCountZeroKeepsItAtZero) {
    const file_operations* fops = unit.registeredFops(99);
    ASSERT_NE(fops, nullptr);
    // release is called directly through the table, with private_data pointing at a channel that
    // was never opened.
    inode node{};
    file handle{};
    handle.private_data = &channel(0);
    EXPECT_EQ(fops->release(&node, &handle), 0);
    EXPECT_EQ(channel(0).open_count, 0);
}

}  // namespace
}  // namespace auxuart_test
