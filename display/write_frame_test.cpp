#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "display/image_buffer.h"
#include "display/serial_port.h"
#include "display/testing/fake_serial_device.h"
#include "display/transfer.h"
#include "sim/indicator_board.h"
#include "testing/stdout_capture.h"

namespace {

using fake::FakeSerialDevice;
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

std::vector<std::size_t> requestedSizes(const FakeSerialDevice& device) {
    std::vector<std::size_t> sizes;
    for (const fake::WriteCall& call : device.writes()) sizes.push_back(call.requested);
    return sizes;
}

std::vector<std::size_t> repeated(std::size_t value, std::size_t count) {
    return std::vector<std::size_t>(count, value);
}

std::vector<std::size_t> concat(std::vector<std::size_t> a, const std::vector<std::size_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WriteFrameCase {
    const char* name;
    int length;
    std::function<void(FakeSerialDevice&)> setUp;
    std::vector<std::size_t> requested;  // sizes asked for, header first
    int sentBodyBytes;
};

void takeWholePieces(FakeSerialDevice& device) { device.setTransmitBufferSize(1 << 16); }

std::vector<WriteFrameCase> writeFrameCases() {
    return {
        {"EmptyImageIsTheHeaderAlone", 0, takeWholePieces, {3}, 0},
        {"ThreeHundredBytesInPiecesOf128", 300, takeWholePieces, {3, 128, 128, 44}, 300},
        {"FullImageIn64Pieces", 8192, takeWholePieces, concat({3}, repeated(128, 64)), 8192},
        {"ShortWritesContinueFromTheFirstByteNotTaken",
         300,
         [](FakeSerialDevice& device) {
             takeWholePieces(device);
             device.limitWriteSize(100);
         },
         {3, 128, 128, 100},
         300},
        {"RefusedWritesAreRepeated",
         300,
         [](FakeSerialDevice& device) {
             takeWholePieces(device);
             device.refuseWrites(3, 4);  // the second piece is refused four times
         },
         {3, 128, 128, 128, 128, 128, 128, 44},
         300},
        {"NegativeWriteEndsTheFrame",
         300,
         [](FakeSerialDevice& device) {
             takeWholePieces(device);
             device.failWrites(3);
         },
         {3, 128, 128},
         128},
    };
}

void PrintTo(const WriteFrameCase& c, std::ostream* os) { *os << c.name; }

class WriteFrame : public testing::TestWithParam<WriteFrameCase> {};

TEST_P(WriteFrame, SendsHeaderAndBodyInPieces) {
    const WriteFrameCase& c = GetParam();
    FakeSerialDevice device;
    c.setUp(device);
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(c.length);
    StdoutCapture capture;
    writeFrame(handle, c.length);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(requestedSizes(device), c.requested);
    EXPECT_TRUE(device.sleeps().empty()) << "writeFrame never sleeps";
    device.advanceTo(device.nowMicros() + 2'000'000);
    EXPECT_EQ(device.lineBytes(1), expectedFrame(c.length, c.sentBodyBytes));
    closePort(handle);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFrame, testing::ValuesIn(writeFrameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// With the driver's 256-byte ring the frame outruns the line: writeFrame keeps
// asking, without sleeping, until the transmitter has made room for it all.
TEST(WriteFrameThroughFullRing, KeepsWritingUntilTheWholeImageIsTaken) {
    FakeSerialDevice device;
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(8192);
    const std::int64_t start = device.nowMicros();
    writeFrame(handle, 8192);
    EXPECT_TRUE(device.sleeps().empty());
    std::size_t taken = 0;
    bool sawFullRing = false;
    for (const fake::WriteCall& call : device.writes()) {
        EXPECT_LE(call.requested, 128u);
        taken += static_cast<std::size_t>(call.result);
        sawFullRing = sawFullRing || call.result == 0;
    }
    EXPECT_TRUE(sawFullRing);
    EXPECT_EQ(taken, 3u + 8192u);
    // Returns once the last piece is in the ring, not when it has left the line:
    // at 174 us a byte the ring's 256 bytes are still ahead.
    EXPECT_LT(device.lineBytes(1).size(), 8195u);
    EXPECT_GE(device.nowMicros() - start, (8195 - 257) * 173);
    device.advanceTo(device.nowMicros() + 1'000'000);
    EXPECT_EQ(device.lineBytes(1), expectedFrame(8192, 8192));
    closePort(handle);
}

unsigned totalSleep(const FakeSerialDevice& device) {
    unsigned total = 0;
    for (unsigned micros : device.sleeps()) total += micros;
    return total;
}

// A transmitter that never drains (a dead interrupt line, a stuck UART): the
// ring takes nothing, and writeFrame gives up after 1 s of sleeping instead of
// asking for ever. The device here would take the rest after 300,000 refusals
// (3 s on its clock), which a writeFrame without a bound waits for.
TEST(WriteFrameThroughDeadTransmitter, EndsTheFrameAfterOneSecondWithoutProgress) {
    FakeSerialDevice device;
    takeWholePieces(device);
    device.refuseWrites(3, 300'000);
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(300);
    const std::int64_t start = device.nowMicros();
    writeFrame(handle, 300);
    EXPECT_EQ(totalSleep(device), 1'000'000u);
    EXPECT_EQ(device.sleeps(), std::vector<unsigned>(100, 10'000u)) << "sleeps in 10 ms steps";
    EXPECT_LT(device.nowMicros() - start, 1'100'000);
    // The immediate retries of a full ring come first, and nothing is
    // written after giving up.
    ASSERT_GE(device.writes().size(), 2u + 64u);
    for (std::size_t i = 2; i < 2 + 64; ++i) {
        EXPECT_EQ(device.writes()[i].atMicros, device.writes()[i - 1].atMicros + 10) << i;
    }
    EXPECT_LE(device.writes().size(), 2u + 64u + 101u);
    device.advanceTo(device.nowMicros() + 1'000'000);
    EXPECT_EQ(device.lineBytes(1), expectedFrame(300, 128));
    closePort(handle);
}

// A transmitter that frees a byte now and then (75 bit/s, 133 ms a byte)
// never stalls for 1 s, but the frame's sleeping is capped at 3 s in all.
TEST(WriteFrameThroughCrawlingTransmitter, EndsTheFrameAfterThreeSecondsOfSleeping) {
    FakeSerialDevice device;
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    int slowest = 0;
    ASSERT_EQ(device.ioctl(handle, kSetSpeedRequest, &slowest), 0);
    fillImageBuffer(400);
    writeFrame(handle, 400);
    EXPECT_EQ(totalSleep(device), 3'000'000u);
    std::size_t taken = 0;
    for (const fake::WriteCall& call : device.writes()) {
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
    FakeSerialDevice device;
    sim::IndicatorBoard board;
    device.attachBoard(1, &board);
    device.refuseWrites(3, 300'000);  // from the first piece of the frame body on
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    fillImageBuffer(300);
    const std::int64_t start = device.nowMicros();
    StdoutCapture capture;
    EXPECT_EQ(sendFontImage(handle, 300, 1), -1);
    const std::string lines = capture.text();
    EXPECT_NE(lines.find("reOpen(4)\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.substr(lines.size() - 14), "retry=3 error\n") << lines;
    EXPECT_EQ(board.imagesReceived(), 0);
    EXPECT_LT(device.nowMicros() - start, 3 * (3 * 400'000 + 3'000'000));
    EXPECT_EQ(device.openHandles(), 0);
}

}  // namespace
