// Control requests: set speed, show divisor, bytes waiting, and their faults.
#include "tests/driver/auxuart_test_support.h"

namespace auxuart_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Control = OpenChannel<1>;

TEST_F(Control, SetSpeedTenThenShowDivisor) {
    int code = 10;
    // ioctlInt hands the driver the address of code, so the request reads speed code 10 from it.
    EXPECT_EQ(unit.ioctlInt(fd, kSetSpeed, code), 0);
    // Speed code 10 programs divisor 0x0010, i.e. 16, against 96 (0x60) for the default code 7
    // that open sets.
    EXPECT_EQ(unit.hardware().uart(1).divisor(), 0x0010);
    // LCR ends at 0x03, the same value open leaves after its 0x80 write, so setting the divisor
    // does not leave the latch open.
    EXPECT_EQ(unit.hardware().uart(1).lcr(), 0x03);
    EXPECT_EQ(channel(1).speed_code, 10);

    int shown = -1;
    EXPECT_EQ(unit.ioctlInt(fd, kShowDivisor, shown), 0);
    // The request stores the speed code (10), not the divisor; the divisor goes to the log, low
    // byte 0x10 and high byte 0x0.
    EXPECT_EQ(shown, 10);
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>pRSDATA = 0x10 \n", "<6>pRSDATA2 = 0x0 \n"));
    EXPECT_EQ(unit.hardware().uart(1).lcr(), 0x03);
}

TEST_F(Control, ShowDivisorRightAfterOpen) {
    int shown = -1;
    EXPECT_EQ(unit.ioctlInt(fd, kShowDivisor, shown), 0);
    // Right after open the channel holds speed code 7, and the log shows its divisor 0x60 split
    // into low and high bytes.
    EXPECT_EQ(shown, 7);
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>pRSDATA = 0x60 \n", "<6>pRSDATA2 = 0x0 \n"));
}

TEST_F(Control, EverySpeedCodeGivesItsBitRate) {
    const std::uint64_t rates[12] = {75,   150,  300,   600,   1200,  2400,
                                     4800, 9600, 19200, 38400, 57600, 115200};
    // Codes 0 to 11 each index the rates table: code 0 gives 75 bit/s and code 11 gives 115200.
    for (int code = 0; code < 12; ++code) {
        int value = code;
        EXPECT_EQ(unit.ioctlInt(fd, kSetSpeed, value), 0) << code;
        EXPECT_EQ(unit.hardware().uart(1).bitRate(), rates[code]) << code;
        EXPECT_EQ(channel(1).speed_code, code);
    }
}

TEST_F(Control, SetSpeedLeavesRingsInterruptsAndModemControlAlone) {
    bench.farEndSends(1, sequence(1, 3));
    ASSERT_EQ(unit.writeFrom(fd, sequence(1, 20)), 20);
    int code = 10;
    EXPECT_EQ(unit.ioctlInt(fd, kSetSpeed, code), 0);
    EXPECT_EQ(channel(1).rx_count, 3);
    // Of the 20 bytes written, 2 have already moved into the UART, so 18 wait in the transmit
    // ring.
    EXPECT_EQ(channel(1).tx_count, 18);
    EXPECT_EQ(unit.hardware().uart(1).ier(), 0x03);
    EXPECT_EQ(unit.hardware().uart(1).mcr(), 0x0B);
}

TEST_F(Control, SpeedCodeOutsideTableFailsWithEinvalAndChangesNothing) {
    // 0x80000000 cast to int is the most negative int, so the check is tested at both ends and far
    // past them.
    for (int code : {-1, 12, 1000, static_cast<int>(0x80000000)}) {
        unit.setTracing(true);
        int value = code;
        EXPECT_EQ(unit.ioctlInt(fd, kSetSpeed, value), -22) << code;
        // An empty trace shows the code is rejected before any register is touched.
        EXPECT_THAT(unit.trace(), IsEmpty()) << code;
        EXPECT_EQ(channel(1).speed_code, 7);
        EXPECT_EQ(unit.hardware().uart(1).divisor(), 96);
    }
    EXPECT_THAT(unit.log().lines(), IsEmpty());
}

TEST_F(Control, BytesWaiting) {
    int waiting = -1;
    EXPECT_EQ(unit.ioctlInt(fd, kBytesWaiting, waiting), 0);
    EXPECT_EQ(waiting, 0);

    bench.farEndSends(1, sequence(1, 300));
    waiting = -1;
    // 300 bytes arrive but the receive ring keeps 256, and the request returns that count as well
    // as storing it.
    EXPECT_EQ(unit.ioctlInt(fd, kBytesWaiting, waiting), 256);
    EXPECT_EQ(waiting, 256);
    EXPECT_THAT(unit.log().lines(), IsEmpty());
}

TEST_F(Control, UnknownRequestFailsWithEinvalAndLogs) {
    int value = 0;
    // An unknown request number gives -22 and one log line, with no other effect.
    EXPECT_EQ(unit.ioctlInt(fd, 0x40047803, value), -22);
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>ioctl error\n"));
}

TEST_F(Control, ArgumentOutsideAddressSpaceFailsWithEfault) {
    // notMapped is never added to userMemory, so each request sees an address outside the
    // simulated process.
    int notMapped = 10;
    for (unsigned request : {kSetSpeed, kShowDivisor, kBytesWaiting}) {
        unit.setTracing(true);
        EXPECT_EQ(unit.ioctl(fd, request, reinterpret_cast<unsigned long>(&notMapped)), -14)
            << std::hex << request;
        EXPECT_THAT(unit.trace(), IsEmpty());
    }
    EXPECT_EQ(notMapped, 10);
    EXPECT_EQ(channel(1).speed_code, 7);
    EXPECT_THAT(unit.log().lines(), IsEmpty());
    // A 4-byte argument that only half lies in the process fails too.
    std::uint16_t half[2] = {10, 0};
    // Only the first 2 bytes of the 4-byte argument are mapped.
    unit.userMemory().add(half, 2);
    EXPECT_EQ(unit.ioctl(fd, kSetSpeed, reinterpret_cast<unsigned long>(half)), -14);
}

TEST_F(Control, FaultingFetchOfSpeedCodeFailsWithEfaultAndChangesNothing) {
    int code = 10;
    // The address is mapped but faults when accessed, so reading the speed code fails.
    unit.userMemory().addFaulting(&code, sizeof code);
    unit.setTracing(true);
    EXPECT_EQ(unit.ioctl(fd, kSetSpeed, reinterpret_cast<unsigned long>(&code)), -14);
    EXPECT_THAT(unit.trace(), IsEmpty());
    EXPECT_EQ(channel(1).speed_code, 7);
}

// Bytes waiting still returns its count when its store faults (the count is
// the result); show divisor fails with EFAULT, having logged the latch.
TEST_F(Control, FaultingStoreFailsShowDivisorOnly) {
    bench.farEndSends(1, sequence(1, 5));
    int out = -1;
    unit.userMemory().addFaulting(&out, sizeof out);
    EXPECT_EQ(unit.ioctl(fd, kBytesWaiting, reinterpret_cast<unsigned long>(&out)), 5);
    EXPECT_EQ(unit.ioctl(fd, kShowDivisor, reinterpret_cast<unsigned long>(&out)), -14);
    EXPECT_EQ(out, -1);
    EXPECT_THAT(unit.log().lines(), ElementsAre("<6>pRSDATA = 0x60 \n", "<6>pRSDATA2 = 0x0 \n"));
}

}  // namespace
}  // namespace auxuart_test
