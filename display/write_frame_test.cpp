#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "display/image_buffer.h"
#include "display/serial_port.h"
#include "display/transfer.h"
#include "sim/indicator_board.h"
#include "testing/link_rig.h"
#include "testing/stdout_capture.h"

namespace {

using devicetest::FaultInjectingDevice;
using devicetest::LinkRig;
using Bytes = std::vector<std::uint8_t>;

void fillImageBuffer(int length) {
    for (int i = 0; i < length; ++i) imageBuffer[i] = static_cast<unsigned char>(i * 13 + 5);
}

Bytes expectedFrame(int length, int sentBodyBytes) {
    Bytes frame{0x05, static_cast<std::uint8_t>(length >> 8),
                static_cast<std::uint8_t>(length & 0xFF)};
    for (int i = 0; i < sentBodyBytes; ++i) frame.push_back(imageBuffer[i]);
    return frame;
}

std::vector<std::size_t> requestedSizes(const FaultInjectingDevice& device) {
    std::vector<std::size_t> sizes;
    for (const devicetest::WriteCall& call : device.writes()) sizes.push_back(call.requested);
    return sizes;
}

// Frames of up to 250 bytes fit the driver's 256-byte transmit ring whole, so
// what the device takes depends on the faults alone.
struct WriteFrameCase {
    const char* name;
    int length;
    std::function<void(FaultInjectingDevice&)> faults;
    std::vector<std::size_t> requested;  // sizes asked for, header first
    int sentBodyBytes;
};

std::vector<WriteFrameCase> writeFrameCases() {
    const auto none = [](FaultInjectingDevice&) {};
    return {
        {"EmptyImageIsTheHeaderAlone", 0, none, {3}, 0},
        {"TwoHundredBytesInPiecesOf128", 200, none, {3, 128, 72}, 200},
        {"ShortWritesContinueFromTheFirstByteNotTaken",
         200,
         [](FaultInjectingDevice& device) { device.limitWriteSize(50); },
         {3, 128, 128, 100, 50},
         200},
        {"RefusedWritesAreRepeated",
         200,
         [](FaultInjectingDevice& device) {
             device.refuseWrites(3, 4);  // the second piece is refused four times
         },
         {3, 128, 72, 72, 72, 72, 72},
         200},
        {"NegativeWriteEndsTheFrame",
         200,
         [](FaultInjectingDevice& device) { device.failWrites(3); },
         {3, 128, 72},
         128},
    };
}

void PrintTo(const WriteFrameCase& c, std::ostream* os) { *os << c.name; }

class WriteFrame : public testing::TestWithParam<WriteFrameCase> {};

TEST_P(WriteFrame, SendsHeaderAndBodyInPieces) {
    const WriteFrameCase& c = GetParam();
    LinkRig rig;
    c.faults(rig.device);
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(c.length);
    StdoutCapture capture;
    writeFrame(handle, c.length);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(requestedSizes(rig.device), c.requested);
    EXPECT_TRUE(rig.device.sleeps().empty()) << "writeFrame never sleeps";
    rig.unit.advanceTo(rig.unit.nowMicros() + 2'000'000);
    EXPECT_EQ(rig.unit.lineBytes(1), expectedFrame(c.length, c.sentBodyBytes));
    closePort(handle);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFrame, testing::ValuesIn(writeFrameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// With the driver's 256-byte ring the frame outruns the line: writeFrame keeps
// asking, without sleeping, until the transmitter has made room for it all,
// each time for the next piece from the first byte not yet taken.
TEST(WriteFrameThroughFullRing, KeepsWritingUntilTheWholeImageIsTaken) {
    LinkRig rig;
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(8192);
    const std::int64_t start = rig.unit.nowMicros();
    writeFrame(handle, 8192);
    EXPECT_TRUE(rig.device.sleeps().empty());
    const std::vector<devicetest::WriteCall>& writes = rig.device.writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes[0].requested, 3u);
    EXPECT_EQ(writes[0].result, 3);
    std::size_t taken = 0;
    bool sawFullRing = false;
    bool sawShortWrite = false;
    for (std::size_t i = 1; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].requested, std::min<std::size_t>(128, 8192 - taken)) << i;
        ASSERT_GE(writes[i].result, 0) << i;
        const auto result = static_cast<std::size_t>(writes[i].result);
        taken += result;
        sawFullRing = sawFullRing || result == 0;
        sawShortWrite = sawShortWrite || (result > 0 && result < writes[i].requested);
    }
    EXPECT_TRUE(sawFullRing);
    EXPECT_TRUE(sawShortWrite);
    EXPECT_EQ(taken, 8192u);
    // Returns once the last piece is in the ring, not when it has left the line:
    // at 174 us a byte the ring's 256 bytes are still ahead.
    EXPECT_LT(rig.unit.lineBytes(1).size(), 8195u);
    EXPECT_GE(rig.unit.nowMicros() - start, (8195 - 258) * 173);
    rig.unit.advanceTo(rig.unit.nowMicros() + 1'000'000);
    EXPECT_EQ(rig.unit.lineBytes(1), expectedFrame(8192, 8192));
    closePort(handle);
}

unsigned totalSleep(const FaultInjectingDevice& device) {
    unsigned total = 0;
    for (unsigned micros : device.sleeps()) total += micros;
    return total;
}

// A transmitter that never drains (a dead interrupt line, a stuck UART): the
// ring takes nothing, and writeFrame gives up after 1 s of sleeping instead of
// asking for ever. The device here would take the rest after 300,000 refusals
// (3 s on its clock), which a writeFrame without a bound waits for.
TEST(WriteFrameThroughDeadTransmitter, EndsTheFrameAfterOneSecondWithoutProgress) {
    LinkRig rig;
    rig.device.refuseWrites(3, 300'000);
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(200);
    const std::int64_t start = rig.unit.nowMicros();
    writeFrame(handle, 200);
    EXPECT_EQ(totalSleep(rig.device), 1'000'000u);
    EXPECT_EQ(rig.device.sleeps(), std::vector<unsigned>(100, 10'000u)) << "sleeps in 10 ms steps";
    EXPECT_LT(rig.unit.nowMicros() - start, 1'100'000);
    // The immediate retries of a full ring come first, one system call after
    // another with no 10 ms sleep between, and nothing is written after giving up.
    const std::vector<devicetest::WriteCall>& writes = rig.device.writes();
    ASSERT_GE(writes.size(), 2u + 64u);
    for (std::size_t i = 2; i < 2 + 64; ++i) {
        EXPECT_LT(writes[i].atMicros - writes[i - 1].atMicros, 100) << i;
    }
    ASSERT_GE(writes.size(), 2u + 66u);
    EXPECT_GE(writes[2 + 65].atMicros - writes[2 + 64].atMicros, 10'000) << "then a sleep";
    EXPECT_LE(writes.size(), 2u + 64u + 101u);
    rig.unit.advanceTo(rig.unit.nowMicros() + 1'000'000);
    EXPECT_EQ(rig.unit.lineBytes(1), expectedFrame(200, 128));
    closePort(handle);
}

// A transmitter that frees a byte now and then (75 bit/s, 133 ms a byte)
// never stalls for 1 s, but the frame's sleeping is capped at 3 s in all.
TEST(WriteFrameThroughCrawlingTransmitter, EndsTheFrameAfterThreeSecondsOfSleeping) {
    LinkRig rig;
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    int slowest = 0;
    ASSERT_EQ(rig.unit.ioctl(handle, kSetSpeedRequest, &slowest), 0);
    fillImageBuffer(400);
    writeFrame(handle, 400);
    EXPECT_EQ(totalSleep(rig.device), 3'000'000u);
    std::size_t taken = 0;
    for (const devicetest::WriteCall& call : rig.device.writes()) {
        taken += static_cast<std::size_t>(call.result > 0 ? call.result : 0);
    }
    // 256 bytes fill the ring, about 23 more leave in 3 s.
    EXPECT_GT(taken, 256u + 3u);
    EXPECT_LT(taken, 3u + 400u);
    closePort(handle);
}

// The whole transfer with a transmitter that dies after the request byte:
// each attempt's frame ends after 1 s without progress, its ACK never comes,
// and the run ends with "retry=3 error" well inside the bound every run has
// (3 attempts of at most three 0.4 s reply waits and 3 s of frame sleeping).
TEST(SendFontImageThroughDeadTransmitter, EndsWithinTheRunBound) {
    LinkRig rig;
    sim::IndicatorBoard board;
    rig.unit.attachBoard(1, board);
    rig.device.refuseWrites(3, 300'000);  // from the first piece of the frame body on
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(300);
    const std::int64_t start = rig.unit.nowMicros();
    StdoutCapture capture;
    EXPECT_EQ(sendFontImage(handle, 300, 1), -1);
    const std::string lines = capture.text();
    EXPECT_NE(lines.find("reOpen(4)\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.substr(lines.size() - 14), "retry=3 error\n") << lines;
    EXPECT_EQ(board.imagesReceived(), 0);
    EXPECT_LT(rig.unit.nowMicros() - start, 3 * (3 * 400'000 + 3'000'000));
    EXPECT_EQ(rig.device.openHandles(), 0);
}

}  // namespace
