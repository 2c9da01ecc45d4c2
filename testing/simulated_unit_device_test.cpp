// The device as the display command relies on it, through the binding its
// link tests run against: the auxuart module on the simulated unit. Each case
// holds the seam's contract (display/device_io.h): -1 with errno, the
// driver's EALREADY for a channel already open, its 256-byte rings.
#include "testing/simulated_unit_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "driver/auxuart_abi.h"
#include "sim/indicator_board.h"

namespace devicetest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The code is passed by address because every driver request reads one int from user memory.
int setSpeed(SimulatedUnitDevice& device, int handle, int code) {
    return device.ioctl(handle, XUART_SET_SPEED, &code);
}

int waiting(SimulatedUnitDevice& device, int handle) {
    // Starts at -7 so a request that left it untouched cannot pass as 0; the ioctl must both
    // return the count and store it.
    int count = -7;
    EXPECT_EQ(device.ioctl(handle, XUART_RX_WAITING, &count), count);
    return count;
}

TEST(SimulatedUnitDevice, SecondOpenOfAChannelFailsWithEalreadyUntilClosed) {
    SimulatedUnitDevice device;
    const int first = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_GE(first, 0);
    // Cleared so the check below sees only the error this open sets.
    errno = 0;
    EXPECT_EQ(device.open(XUART_NODE_POINT1, O_RDWR), -1);
    EXPECT_EQ(errno, EALREADY);
    const int second = device.open(XUART_NODE_POINT2, O_RDWR);
    EXPECT_GE(second, 0) << "the other point is independent";
    errno = 0;
    EXPECT_EQ(device.open("/dev/auxuart3", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(device.close(first), 0);
    errno = 0;
    // The second close fails at the open check, before the driver is reached.
    EXPECT_EQ(device.close(first), -1);
    EXPECT_EQ(errno, EBADF);
    const int again = device.open(XUART_NODE_POINT1, O_RDWR);
    EXPECT_GE(again, 0);
    EXPECT_EQ(device.close(again), 0);
    EXPECT_EQ(device.close(second), 0);
}

TEST(SimulatedUnitDevice, RequestsTheDriverRefusesFailWithErrno) {
    struct Case {
        const char* name;
        bool openHandle;
        unsigned long request;
        bool nullArgument;
        int code;  // the int the argument points at
        int error;
    };
    // Code 10 is a valid speed, so the null-argument and closed-handle cases fail only for their
    // stated reason.
    const Case cases[] = {
        {"speed code beyond the table", true, XUART_SET_SPEED, false, 12, EINVAL},
        {"negative speed code", true, XUART_SET_SPEED, false, -1, EINVAL},
        {"argument not in user memory", true, XUART_SET_SPEED, true, 10, EFAULT},
        {"request the driver does not know", true, 0x5401, false, 0, EINVAL},
        {"handle not open", false, XUART_SET_SPEED, false, 10, EBADF},
    };
    for (const Case& c : cases) {
        SimulatedUnitDevice device;
        // No channel is opened in this case, so handle 7 cannot be open and the binding answers
        // EBADF.
        const int handle = c.openHandle ? device.open(XUART_NODE_POINT1, O_RDWR) : 7;
        ASSERT_GE(handle, 0) << c.name;
        int code = c.code;
        errno = 0;
        // With a null argument no user memory is added, so the driver's copy faults with EFAULT.
        EXPECT_EQ(device.ioctl(handle, c.request, c.nullArgument ? nullptr : &code), -1) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
    }
}

// The set-speed request programs the UART's divisor latch for the board's
// 14.7456 MHz clock, written out here as the driver's register values.
TEST(SimulatedUnitDevice, SpeedCodesProgramTheDivisorLatch) {
    // Each divisor is the clock over 16 times the rate: code 7 is 96, since 14,745,600 / (16 ×
    // 9,600) = 96, and code 10 is 16 for 57,600 bit/s.
    const std::uint16_t divisors[] = {12288, 6144, 3072, 1536, 768, 384, 192, 96, 48, 24, 16, 8};
    SimulatedUnitDevice device;
    const int handle = device.open(XUART_NODE_POINT2, O_RDWR);
    ASSERT_GE(handle, 0);
    for (int code = 0; code < 12; ++code) {
        ASSERT_EQ(setSpeed(device, handle, code), 0) << code;
        // uart(1) is point 2's channel.
        EXPECT_EQ(device.unit().hardware().uart(1).divisor(), divisors[code]) << code;
    }
}

TEST(SimulatedUnitDevice, OpenEmptiesTheReceiveRing) {
    SimulatedUnitDevice device;
    int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    // Set to the board's rate because scripted bytes always travel at it.
    ASSERT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);
    device.deliverAt(1, device.nowMicros(), {1, 2, 3});
    // 10 ms covers three bytes at 174 us each with room to spare.
    device.advanceTo(device.nowMicros() + 10'000);
    EXPECT_EQ(waiting(device, handle), 3);
    device.close(handle);
    handle = device.open(XUART_NODE_POINT1, O_RDWR);
    // The reopen empties the ring, so the three unread bytes are gone.
    EXPECT_EQ(waiting(device, handle), 0);
}

TEST(SimulatedUnitDevice, ReadNeverBlocksAndTakesUpToTheRequestedCount) {
    SimulatedUnitDevice device;
    const int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);
    std::uint8_t buffer[8] = {};
    // With nothing waiting the read returns -1 at once instead of blocking.
    EXPECT_EQ(device.read(handle, buffer, sizeof buffer), -1) << "nothing waiting";
    device.deliverAt(1, device.nowMicros(), {0x41, 0x42, 0x43});
    device.advanceTo(device.nowMicros() + 10'000);
    EXPECT_EQ(device.read(handle, buffer, 2), 2);
    EXPECT_EQ(Bytes(buffer, buffer + 2), (Bytes{0x41, 0x42}));
    EXPECT_EQ(waiting(device, handle), 1);
    EXPECT_EQ(device.read(handle, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], 0x43);
}

TEST(SimulatedUnitDevice, BytesArriveAtTheLineRate) {
    SimulatedUnitDevice device;
    const int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);  // 57,600 bit/s: 174 us a byte
    const std::int64_t start = device.nowMicros() + 1000;
    device.deliverAt(1, start, Bytes(10, 0x55));
    // 20 us past the fifth byte's end (870 us) is well short of the sixth's end at 1044 us.
    device.advanceTo(start + 5 * 174 + 20);
    EXPECT_EQ(waiting(device, handle), 5);
    device.advanceTo(start + 10 * 174 + 20);
    EXPECT_EQ(waiting(device, handle), 10);
}

TEST(SimulatedUnitDevice, ReceiveRingKeepsAt256Bytes) {
    SimulatedUnitDevice device;
    const int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);
    device.deliverAt(1, device.nowMicros(), Bytes(300, 0x33));
    // 300 bytes at 174 us each plus 1 ms lets all of them arrive; the 44 beyond the ring's size
    // are dropped.
    device.advanceTo(device.nowMicros() + 300 * 174 + 1000);
    EXPECT_EQ(waiting(device, handle), 256);
}

TEST(SimulatedUnitDevice, WriteTakesWhatFitsInThe256ByteRingAndTheLineDrainsIt) {
    SimulatedUnitDevice device;
    const int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);
    const Bytes data(400, 0x11);
    // Only 256 of the 400 bytes fit the transmit ring.
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 256);
    const ssize_t more = device.write(handle, data.data(), data.size());
    EXPECT_GE(more, 0);
    EXPECT_LE(more, 2) << "the transmitter holds at most one byte beside the one it shifts";
    // Within one call's 10 us no byte finishes at 174 us a byte, so the ring is still full.
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 0) << "no room";
    // Ten byte times let about ten bytes leave, hence the window of 9 to 11.
    device.advanceTo(device.nowMicros() + 10 * 174);
    const ssize_t taken = device.write(handle, data.data(), data.size());
    EXPECT_GE(taken, 9);
    EXPECT_LE(taken, 11);
    device.advanceTo(device.nowMicros() + 1'000'000);
    // After a second every accepted byte has left, so the line saw exactly that many.
    EXPECT_EQ(device.lineBytes(1).size(), 256u + static_cast<std::size_t>(more + taken));
}

TEST(SimulatedUnitDevice, BoardHearsOnlyAtItsOwnRate) {
    sim::IndicatorBoard board;
    SimulatedUnitDevice device;
    device.attachBoard(1, board);
    const int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    // The open's rate is 9,600 bit/s, not the board's 57,600, so the first request goes out at the
    // wrong rate.
    EXPECT_EQ(device.lineBitRate(1), 9600u) << "every open starts at speed code 7";
    const std::uint8_t request = sim::kRequestByte;
    device.write(handle, &request, 1);
    device.advanceTo(device.nowMicros() + 100'000);
    // A board that hears nothing at the wrong rate sends nothing back.
    EXPECT_EQ(waiting(device, handle), 0);
    EXPECT_EQ(board.imagesReceived(), 0);
    EXPECT_TRUE(board.events().empty()) << "the line is not up at 9,600 bit/s";

    ASSERT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);
    device.advanceTo(device.nowMicros() + 100'000);
    std::uint8_t reply = 0;
    // Once the rates match, the first byte back is kReadyByte, and the next request gets kAckByte.
    EXPECT_EQ(device.read(handle, &reply, 1), 1);
    EXPECT_EQ(reply, sim::kReadyByte);
    device.write(handle, &request, 1);
    device.advanceTo(device.nowMicros() + 100'000);
    EXPECT_EQ(device.read(handle, &reply, 1), 1);
    EXPECT_EQ(reply, sim::kAckByte);
    // Both requests left the UART, the first at 9,600 bit/s, so lineBytes records bytes whatever
    // the board made of them.
    EXPECT_EQ(device.lineBytes(1), (Bytes{request, request}));
}

}  // namespace
}  // namespace devicetest
