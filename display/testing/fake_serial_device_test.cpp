// The device stand-in must behave like the driver where the display command
// relies on it, or the link tests prove nothing.
#include "display/testing/fake_serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "display/serial_port.h"
#include "sim/indicator_board.h"

namespace fake {
namespace {

using Bytes = std::vector<std::uint8_t>;

int setSpeed(FakeSerialDevice& device, int handle, int code) {
    return device.ioctl(handle, kSetSpeedRequest, &code);
}

// The return value must equal the count stored through the pointer; -7 is no count the device
// stores.
int waiting(FakeSerialDevice& device, int handle) {
    int count = -7;
    EXPECT_EQ(device.ioctl(handle, kBytesWaitingRequest, &count), count);
    return count;
}

// Handle trace: 100 on point 1, EBUSY on its second open, 101 on point 2, ENOENT for a path that
// matches neither node, EBADF on the double close, then 102 on point 1, leaving two handles open.
TEST(FakeSerialDevice, SecondOpenOfAChannelFailsUntilClosed) {
    FakeSerialDevice device;
    int first = device.open("/dev/auxuart1", O_RDWR);
    ASSERT_GE(first, 0);
    EXPECT_EQ(device.open("/dev/auxuart1", O_RDWR), -1);
    EXPECT_GE(device.open("/dev/auxuart2", O_RDWR), 0) << "the other point is independent";
    EXPECT_EQ(device.open("/dev/auxuart3", O_RDWR), -1);
    EXPECT_EQ(device.close(first), 0);
    EXPECT_EQ(device.close(first), -1);
    EXPECT_GE(device.open("/dev/auxuart1", O_RDWR), 0);
    EXPECT_EQ(device.openHandles(), 2);
}

TEST(FakeSerialDevice, OpenEmptiesTheReceiveBuffer) {
    FakeSerialDevice device;
    int handle = device.open("/dev/auxuart1", O_RDWR);
    // The bytes are kept only at code 10. They land at 184, 358 and 532 us, well before 10,000.
    setSpeed(device, handle, 10);
    device.deliverAt(1, 0, {1, 2, 3});
    device.advanceTo(10'000);
    EXPECT_EQ(waiting(device, handle), 3);
    device.close(handle);
    handle = device.open("/dev/auxuart1", O_RDWR);
    EXPECT_EQ(waiting(device, handle), 0);
}

TEST(FakeSerialDevice, ReadNeverBlocksAndTakesUpToTheRequestedCount) {
    FakeSerialDevice device;
    int handle = device.open("/dev/auxuart1", O_RDWR);
    setSpeed(device, handle, 10);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(device.read(handle, buffer, sizeof buffer), -1) << "nothing waiting";
    device.deliverAt(1, device.nowMicros(), {0x41, 0x42, 0x43});
    device.advanceTo(device.nowMicros() + 10'000);
    EXPECT_EQ(device.read(handle, buffer, 2), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x41, 0x42}));
    EXPECT_EQ(waiting(device, handle), 1);
    EXPECT_EQ(device.read(handle, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 0x43);
}

TEST(FakeSerialDevice, BytesArriveAtTheLineRateOfTheSpeedCode) {
    FakeSerialDevice device;
    int handle = device.open("/dev/auxuart1", O_RDWR);
    setSpeed(device, handle, 10);  // 57,600 bit/s: 174 us a byte
    // Byte k lands at start + 174k, since the receive line is free long before start. The fifth
    // byte lands exactly at start + 870 and counts.
    const std::int64_t start = device.nowMicros() + 1000;
    device.deliverAt(1, start, Bytes(10, 0x55));
    device.advanceTo(start + 5 * 174);
    EXPECT_EQ(waiting(device, handle), 5);
    device.advanceTo(start + 10 * 174);
    EXPECT_EQ(waiting(device, handle), 10);
}

TEST(FakeSerialDevice, WriteTakesWhatFitsAndTheLineDrainsIt) {
    FakeSerialDevice device;
    int handle = device.open("/dev/auxuart1", O_RDWR);
    setSpeed(device, handle, 10);
    const Bytes data(400, 0x11);
    // Opened at 10 and set at 20, this write at 30 takes 256 bytes and shifts one of them until
    // 204. The write at 40 then finds one free place, and the write at 50 finds none.
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 256);
    // The transmitter has taken the first byte out of the ring by now.
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 1);
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 0) << "no room";
    device.advanceTo(device.nowMicros() + 10 * 174);
    // Advancing to 1790 finishes the bytes ending at 204 + 174k up to 1770, ten in all, so this
    // write at 1800 takes ten, inside the accepted 9 to 11.
    ssize_t taken = device.write(handle, data.data(), data.size());
    EXPECT_GE(taken, 9);
    EXPECT_LE(taken, 11);
    device.advanceTo(device.nowMicros() + 1'000'000);
    EXPECT_EQ(device.lineBytes(1).size(), 257u + static_cast<std::size_t>(taken));
}

TEST(FakeSerialDevice, BoardHearsOnlyAtItsOwnSpeed) {
    sim::IndicatorBoard board;
    FakeSerialDevice device;
    device.attachBoard(1, &board);
    int handle = device.open("/dev/auxuart1", O_RDWR);
    // The channel opens at kOpenSpeedCode, not the board's speed. So the request is sent but not
    // heard, and the board's ready byte is dropped on arrival.
    ASSERT_EQ(device.speedCode(1), FakeSerialDevice::kOpenSpeedCode);
    const std::uint8_t request = sim::kRequestByte;
    device.write(handle, &request, 1);
    device.advanceTo(device.nowMicros() + 100'000);
    EXPECT_EQ(waiting(device, handle), 0) << "the ready byte at 9,600 bit/s is noise";
    EXPECT_EQ(board.events(), (std::vector<std::string>{"line up", "ready sent"}));

    // At code 10 the request reaches the board and its reply is kept.
    ASSERT_EQ(setSpeed(device, handle, 10), 0);
    device.write(handle, &request, 1);
    device.advanceTo(device.nowMicros() + 100'000);
    std::uint8_t reply = 0;
    EXPECT_EQ(device.read(handle, &reply, 1), 1);
    EXPECT_EQ(reply, sim::kAckByte);
}

TEST(FakeSerialDevice, InjectedFaultsHitTheNumberedCalls) {
    FakeSerialDevice device;
    // Fault windows count per kind. Opens 1 and 3 succeed, and set-speed call 1 fails while call 2
    // succeeds. With writes capped at 2 bytes, write 2 is refused, write 3 fails, and writes 1 and
    // 4 take 2 bytes each.
    device.failOpens(2);
    device.failSetSpeed(1);
    device.refuseWrites(2);
    device.failWrites(3);
    device.limitWriteSize(2);
    int handle = device.open("/dev/auxuart1", O_RDWR);
    ASSERT_GE(handle, 0);
    EXPECT_LT(setSpeed(device, handle, 10), 0);
    EXPECT_EQ(setSpeed(device, handle, 10), 0);
    device.close(handle);
    EXPECT_EQ(device.open("/dev/auxuart1", O_RDWR), -1);
    handle = device.open("/dev/auxuart1", O_RDWR);
    ASSERT_GE(handle, 0);
    const Bytes data(5, 0x22);
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 2);
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 0);
    EXPECT_EQ(device.write(handle, data.data(), data.size()), -1);
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 2);
    // No bytes-waiting call has been made yet, so the next one is call 1 and fails.
    device.failBytesWaiting(1);
    int count = 0;
    EXPECT_EQ(device.ioctl(handle, kBytesWaitingRequest, &count), -1);
    EXPECT_EQ(device.opens(), 3);
    EXPECT_EQ(device.successfulOpens(), 2);
}

}  // namespace
}  // namespace fake
