/*
 * Checks openPort, reOpen and read1byte against the simulated unit behind LinkRig: which node is
 * opened with which flags and speed, the single line each failure prints, that no handle is left
 * open, and how read1byte's sleeps and polls settle between the last byte received and -1. Each
 * test builds its own LinkRig, and StdoutCapture collects what the functions print.
 */
#include "display/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "driver/auxuart_abi.h"
#include "testing/link_rig.h"
#include "testing/stdout_capture.h"

namespace {

using devicetest::LinkRig;
using Lines = std::vector<std::string>;

TEST(OpenPort, OpensTheNodeOfThePointReadWriteAndSetsSpeedTen) {
    struct Case {
        int point;
        int openedPoint;
    };
    // Anything but 1 means the second node; the entry only ever passes 1 or 2.
    for (Case c : {Case{1, 1}, Case{2, 2}, Case{0, 2}, Case{3, 2}}) {
        LinkRig rig;
        StdoutCapture capture;
        int handle = openPort(c.point);
        // A successful open prints nothing.
        EXPECT_EQ(capture.text(), "") << "point " << c.point;
        ASSERT_GE(handle, 0) << "point " << c.point;
        EXPECT_EQ(
            rig.device.openPaths(),
            std::vector<std::string>{c.openedPoint == 1 ? XUART_NODE_POINT1 : XUART_NODE_POINT2});
        EXPECT_EQ(rig.device.openFlags(), std::vector<int>{O_RDWR});
        // Speed code 10 shows up on the unit's line as 57600 bits per second.
        EXPECT_EQ(rig.unit.lineBitRate(c.openedPoint), 57600u) << "point " << c.point;
        closePort(handle);
        EXPECT_EQ(rig.device.openHandles(), 0);
    }
}

TEST(OpenPort, FailuresPrintTheirLineAndLeaveNothingOpen) {
    struct Case {
        const char* name;
        bool openFails;
        bool setSpeedFails;
        std::string line;
        int closes;
    };
    // A missing node means nothing was opened, so there is no close. A refused speed closes the
    // handle just opened, once, so either way no handle is left open.
    const Case cases[] = {
        {"node missing", true, false, "-- Can not open serial port.\n", 0},
        {"speed refused", false, true, "ioctl speed get error\n", 1},
    };
    for (const Case& c : cases) {
        LinkRig rig;
        if (c.openFails) rig.device.failOpens(1);
        if (c.setSpeedFails) rig.device.failSetSpeed(1);
        StdoutCapture capture;
        EXPECT_EQ(openPort(1), -1) << c.name;
        EXPECT_EQ(capture.text(), c.line) << c.name;
        EXPECT_EQ(rig.device.openHandles(), 0) << c.name;
        EXPECT_EQ(rig.device.closes(), c.closes) << c.name;
    }
}

// The unit allows one open per channel; a second open of a held node fails in openPort.
TEST(OpenPort, ChannelHeldElsewhereCannotBeOpened) {
    LinkRig rig;
    int held = rig.unit.open("/dev/auxuart2", O_RDWR);
    ASSERT_GE(held, 0);
    StdoutCapture capture;
    EXPECT_EQ(openPort(2), -1);
    EXPECT_EQ(capture.text(), "-- Can not open serial port.\n");
}

TEST(ReOpen, ClosesTheOldHandleOpensAFreshOneAndDropsUnreadBytes) {
    LinkRig rig;
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    // 0x2A arrives now and the clock moves on 10 ms, so the byte is waiting unread when reOpen
    // closes the handle.
    rig.unit.deliverAt(1, rig.unit.nowMicros(), {0x2A});
    rig.unit.advanceTo(rig.unit.nowMicros() + 10'000);
    StdoutCapture capture;
    int fresh = reOpen(handle, 1);
    ASSERT_GE(fresh, 0);
    EXPECT_EQ(rig.device.closes(), 1);
    EXPECT_EQ(rig.device.openHandles(), 1);
    EXPECT_EQ(rig.unit.lineBitRate(1), 57600u);
    EXPECT_EQ(read1byte(fresh), -1) << "the byte that came before the reopen is gone";
    EXPECT_EQ(capture.text(), "");
    closePort(fresh);
}

TEST(ReOpen, FailedOpenPrintsOnlyOpenPortsLine) {
    LinkRig rig;
    int handle = openPort(1);
    // The first open was openPort's above, so this makes the open inside reOpen fail; its close
    // has already happened, which leaves zero handles.
    rig.device.failOpens(2);
    StdoutCapture capture;
    EXPECT_EQ(reOpen(handle, 1), -1);
    EXPECT_EQ(capture.text(), "-- Can not open serial port.\n");
    EXPECT_EQ(rig.device.openHandles(), 0);
}

struct Read1byteCase {
    const char* name;
    // Bytes the board sends, at a time after read1byte was called.
    std::int64_t arrivalMicros;
    std::vector<std::uint8_t> bytes;
    int failedBytesWaitingPolls;  // the first n bytes-waiting requests fail
    signed char expected;
    std::string line;
    // The number of 100 ms sleeps read1byte must make.
    std::size_t sleeps;
};

void PrintTo(const Read1byteCase& c, std::ostream* os) { *os << c.name; }

class Read1byte : public testing::TestWithParam<Read1byteCase> {};

TEST_P(Read1byte, ReturnsTheLastByteOfTheFirstSuccessfulPoll) {
    const Read1byteCase& c = GetParam();
    LinkRig rig;
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    // read1byte sleeps 100 ms, then polls up to three times, sleeping 100 ms after each empty or
    // failed poll. Arrival at 150000 is missed by the poll at 100000 and found at 200000 (2
    // sleeps); at 350000 the polls at 100000, 200000 and 300000 are empty and the last sleep runs
    // to 400000 (4 sleeps, -1).
    const std::int64_t start = rig.unit.nowMicros();
    rig.unit.deliverAt(1, start + c.arrivalMicros, c.bytes);
    if (c.failedBytesWaitingPolls > 0) rig.device.failBytesWaiting(1, c.failedBytesWaitingPolls);
    StdoutCapture capture;
    EXPECT_EQ(read1byte(handle), c.expected);
    EXPECT_EQ(capture.text(), c.line);
    EXPECT_EQ(rig.device.sleeps(), std::vector<unsigned>(c.sleeps, 100000u));
    // Each sleep moves the unit's clock, so elapsed time is at least sleeps x 100000 µs.
    EXPECT_GE(rig.unit.nowMicros() - start, static_cast<std::int64_t>(c.sleeps) * 100000);
    closePort(handle);
}

// With two failed bytes-waiting requests the third poll succeeds after 3 sleeps. A received 0xFF
// becomes signed char -1, the same value as nothing arriving, though its line is still printed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Read1byte,
    testing::Values(
        Read1byteCase{
            "LastOfTwoBytesCounts", 0, {0x41, 0x2A}, 0, 0x2A, "read1byte(OK:ch=2A:len=2)\n", 1},
        Read1byteCase{
            "AckPrintedWithoutLeadingZero", 0, {0x06}, 0, 0x06, "read1byte(OK:ch=6:len=1)\n", 1},
        Read1byteCase{"NothingArrives", 0, {}, 0, -1, "", 4},
        Read1byteCase{"ByteDuringSecondSleepFoundAtSecondPoll",
                      150'000,
                      {0x2A},
                      0,
                      0x2A,
                      "read1byte(OK:ch=2A:len=1)\n",
                      2},
        Read1byteCase{"ByteDuringLastSleepIsTooLate", 350'000, {0x2A}, 0, -1, "", 4},
        Read1byteCase{
            "FailedBytesWaitingPollIsSkipped", 0, {0x06}, 2, 0x06, "read1byte(OK:ch=6:len=1)\n", 3},
        Read1byteCase{
            "ByteFFLooksLikeTimeOut", 0, {0xFF}, 0, -1, "read1byte(OK:ch=FF:len=1)\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Read1byteOnNoHandle, FailsQuietlyAfterFourSleeps) {
    LinkRig rig;
    StdoutCapture capture;
    // On handle -1 every bytes-waiting request fails, so the run is 1 + 3 = 4 sleeps and no line.
    EXPECT_EQ(read1byte(-1), -1);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(rig.device.sleeps().size(), 4u);
}

}  // namespace
