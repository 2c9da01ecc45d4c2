// The receive and transmit rings: overflow, partial reads and where the
// indices end, writes that fill the ring and drain by interrupt, and user
// memory faults.
#include "tests/driver/auxuart_test_support.h"

namespace auxuart_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

using Rings = OpenChannel<0>;

TEST_F(Rings, RingOverflowKeepsNewest256) {
    // Bytes numbered 1..300; the wire carries the number modulo 256.
    bench.farEndSends(0, sequence(1, 300));
    EXPECT_EQ(channel(0).rx_count, 256);
    EXPECT_TRUE(ringConsistent(channel(0).rx_in, channel(0).rx_out, channel(0).rx_count));

    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, 256), 256);
    EXPECT_THAT(got, ElementsAreArray(sequence(45, 300)));
    EXPECT_THAT(unit.log().lines(), IsEmpty());
}

// A UART that is absent reads back all ones: LSR always reports data. The
// drain ends all the same, after one ring's worth.
TEST(AbsentUart, ReadDrainEndsAfterOneRingOfAllOnes) {
    glowsim::SimulatedUnit unit;
    Bench bench(unit);
    ASSERT_EQ(unit.loadModule(), 0);
    const int fd = unit.open(0);
    ASSERT_GE(fd, 0);
    unit.channel(0).base = 0xBD000000;  // nothing answers here: reads give 0xFFFF

    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, 300), 256);
    EXPECT_THAT(got, ::testing::Each(0xFF));
    // Every access went nowhere, and nothing else was wrong.
    EXPECT_THAT(unit.violations(), ::testing::Not(IsEmpty()));
    EXPECT_THAT(unit.violations(), ::testing::Each(::testing::HasSubstr("unmapped")));
}

struct PartialRead {
    int waiting;
    std::uint32_t count;
    int result;
    int rxIn;
    int rxOut;
};

class PartialReads : public Rings, public ::testing::WithParamInterface<PartialRead> {};

TEST_P(PartialReads, ResultAndIndices) {
    const PartialRead& c = GetParam();
    bench.farEndSends(0, sequence(1, c.waiting));
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, c.count), c.result);
    EXPECT_THAT(got, ElementsAreArray(sequence(1, c.result)));
    EXPECT_EQ(channel(0).rx_in, c.rxIn);
    EXPECT_EQ(channel(0).rx_out, c.rxOut);
    EXPECT_EQ(channel(0).rx_count, c.waiting - c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartialReads,
    ::testing::Values(PartialRead{4, 10, 4, 0, 0},  // emptied before the count: indices reset
                      PartialRead{4, 4, 4, 4, 4},   // count reached: indices stay
                      PartialRead{4, 3, 3, 4, 3},   // bytes left waiting
                      PartialRead{4, 0, 0, 4, 0}),  // a read of 0 leaves them waiting
    [](const auto& info) {
        return "Waiting" + std::to_string(info.param.waiting) + "Read" +
               std::to_string(info.param.count);
    });

TEST_F(Rings, ReadWithNothingWaitingReturnsMinusOneAndLogsEachTime) {
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, 10), -1);
    EXPECT_EQ(bench.readAll(fd, got, 0), -1);
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>no receive data\n", "<6>no receive data\n"));
}

TEST_F(Rings, ReadCollectsByteTheHandlerHasNotServedYet) {
    // A byte in the UART while its interrupt is masked at the GPIO unit.
    unit.hardware().gpio().poke(sim::GpioUnit::kIntMask, 0xC000);
    bench.farEndSends(0, {0x5A});
    ASSERT_EQ(channel(0).rx_count, 0);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, 4), 1);
    EXPECT_THAT(got, ElementsAre(0x5A));
}

TEST_F(Rings, WriteOf300ToIdleChannelQueues256AndDrainsByInterrupt) {
    EXPECT_EQ(unit.writeFrom(fd, sequence(1, 300)), 256);
    // The closing WriteData filled the idle transmitter (shift register and
    // THR) and switched the transmit-empty interrupt on.
    EXPECT_EQ(channel(0).tx_count, 254);
    EXPECT_EQ(unit.hardware().uart(0).ier(), 0x03);

    bench.runUntilQuiet();
    EXPECT_THAT(bench.sent[0], ElementsAreArray(sequence(1, 256)));
    EXPECT_EQ(unit.hardware().uart(0).ier(), 0x01);
    EXPECT_EQ(channel(0).tx_count, 0);
    EXPECT_EQ(channel(0).tx_in, 0);
    EXPECT_EQ(channel(0).tx_out, 0);
}

TEST_F(Rings, WriteToFullRingReturnsZeroAndStillRunsWriteData) {
    ASSERT_EQ(unit.writeFrom(fd, sequence(1, 256)), 256);
    ASSERT_EQ(unit.writeFrom(fd, sequence(1, 2)), 2);  // refills the two the UART took
    ASSERT_EQ(channel(0).tx_count, 256);
    unit.setTracing(true);
    EXPECT_EQ(unit.writeFrom(fd, sequence(1, 10)), 0);
    // WriteData looked at LSR and kept the transmit interrupt on.
    EXPECT_THAT(unit.trace(),
                ElementsAre(host::RegisterAccess{false, uartReg(0, 0xA), 0x00, false},
                            host::RegisterAccess{true, uartReg(0, 0x2), 0x03, false}));
}

TEST_F(Rings, WriteOfZeroReturnsZeroAndRunsWriteData) {
    unit.setTracing(true);
    EXPECT_EQ(unit.writeFrom(fd, {}), 0);
    EXPECT_THAT(unit.trace(),
                ElementsAre(host::RegisterAccess{false, uartReg(0, 0xA), 0x60, false},
                            host::RegisterAccess{true, uartReg(0, 0x2), 0x01, false}));
}

TEST_F(Rings, BufferOutsideAddressSpaceFailsWithEfaultAndLeavesRingsAlone) {
    bench.farEndSends(0, sequence(1, 3));
    std::uint8_t buffer[8] = {};  // not given to the process
    EXPECT_EQ(unit.read(fd, buffer, sizeof buffer), -14);
    EXPECT_EQ(unit.write(fd, buffer, sizeof buffer), -14);
    EXPECT_EQ(channel(0).rx_count, 3);
    EXPECT_EQ(channel(0).tx_count, 0);
    EXPECT_THAT(bench.sent[0], IsEmpty());
    // A buffer reaching past the process's memory fails as a whole.
    unit.userMemory().add(buffer, 4);
    EXPECT_EQ(unit.read(fd, buffer, sizeof buffer), -14);
    EXPECT_EQ(channel(0).rx_count, 3);
}

struct CopyFault {
    std::size_t faultFrom;  // first buffer byte whose page is missing
    int result;
    int leftWaiting;
};

class ReadCopyFaults : public Rings, public ::testing::WithParamInterface<CopyFault> {};

TEST_P(ReadCopyFaults, ByteThatCannotBeCopiedStaysInRing) {
    const CopyFault& c = GetParam();
    bench.farEndSends(0, sequence(1, 6));
    std::uint8_t buffer[8] = {};
    unit.userMemory().add(buffer, sizeof buffer);
    unit.userMemory().addFaulting(buffer + c.faultFrom, sizeof buffer - c.faultFrom);

    EXPECT_EQ(unit.read(fd, buffer, sizeof buffer), c.result);
    EXPECT_EQ(channel(0).rx_count, c.leftWaiting);
    EXPECT_TRUE(ringConsistent(channel(0).rx_in, channel(0).rx_out, channel(0).rx_count));

    // Nothing lost, nothing twice: the rest comes with the next read.
    std::vector<std::uint8_t> got(buffer, buffer + (c.result > 0 ? c.result : 0));
    bench.readAll(fd, got, 8);
    EXPECT_THAT(got, ElementsAreArray(sequence(1, 6)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadCopyFaults,
                         ::testing::Values(CopyFault{0, -14, 6}, CopyFault{4, 4, 2},
                                           CopyFault{5, 5, 1}));

TEST_F(Rings, ReadCopyFaultWhileRingRefilledDropsOnlyTheOldest) {
    // 256 waiting; while the first byte is out for copying (interrupts on),
    // one more arrives and fills the ring: the byte that could not be copied
    // is now the oldest of 257 and goes, as any overflow would take it.
    bench.farEndSends(0, sequence(1, 256));
    std::uint8_t buffer[4] = {};
    unit.userMemory().addFaulting(buffer, sizeof buffer);
    bool sent = false;
    unit.setPointHook([&](std::uint64_t) {
        if (!sent && channel(0).rx_count == 255 && unit.interruptsEnabled()) {
            sent = true;
            unit.hardware().uart(0).receiveFromLine(0xEE, unit.hardware().uart(0).bitRate());
            unit.advanceTo(unit.hardware().nextEventTime());
        }
    });
    EXPECT_EQ(unit.read(fd, buffer, sizeof buffer), -14);
    unit.setPointHook(nullptr);
    ASSERT_TRUE(sent);
    EXPECT_EQ(channel(0).rx_count, 256);
    std::vector<std::uint8_t> got;
    EXPECT_EQ(bench.readAll(fd, got, 256), 256);
    std::vector<std::uint8_t> expected = sequence(2, 256);
    expected.push_back(0xEE);
    EXPECT_THAT(got, ElementsAreArray(expected));
}

class WriteFetchFaults : public Rings, public ::testing::WithParamInterface<CopyFault> {};

TEST_P(WriteFetchFaults, NothingQueuedInPlaceOfUnreadableByte) {
    const CopyFault& c = GetParam();
    const std::vector<std::uint8_t> data = sequence(1, 8);
    unit.userMemory().add(data.data(), data.size());
    unit.userMemory().addFaulting(data.data() + c.faultFrom, data.size() - c.faultFrom);

    EXPECT_EQ(unit.write(fd, data.data(), static_cast<std::uint32_t>(data.size())), c.result);
    bench.runUntilQuiet();
    EXPECT_THAT(bench.sent[0], ElementsAreArray(sequence(1, static_cast<int>(c.faultFrom))));
    EXPECT_EQ(channel(0).tx_count, 0);
    EXPECT_EQ(unit.hardware().uart(0).ier(), 0x01);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFetchFaults,
                         ::testing::Values(CopyFault{0, -14, 0}, CopyFault{3, 3, 0},
                                           CopyFault{7, 7, 0}));

}  // namespace
}  // namespace auxuart_test
