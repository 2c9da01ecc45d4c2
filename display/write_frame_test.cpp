#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "display/image_buffer.h"
#include "display/serial_port.h"
#include "display/testing/fake_serial_device.h"
#include "display/testing/stdout_capture.h"
#include "display/transfer.h"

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

}  // namespace
