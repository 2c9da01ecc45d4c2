// The faults the decorator makes hit the numbered calls, keep the seam's
// contract (-1 with errno; a write that takes less), and everything else
// reaches the device it wraps: here the module on the simulated unit.
#include "testing/fault_injecting_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/auxuart_abi.h"
#include "testing/simulated_unit_device.h"

namespace devicetest {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The speed code is passed by address as the ioctl argument.
int setSpeed(DeviceBinding& device, int handle, int code) {
    return device.ioctl(handle, XUART_SET_SPEED, &code);
}

TEST(FaultInjectingDevice, InjectedFaultsHitTheNumberedCallsWithErrno) {
    SimulatedUnitDevice unit;
    FaultInjectingDevice device(unit);
    // Fails the 2nd open and the 1st set-speed request, refuses the 2nd write, fails the 3rd
    // write, and caps every write at 2 bytes.
    device.failOpens(2);
    device.failSetSpeed(1);
    device.refuseWrites(2);
    device.failWrites(3);
    device.limitWriteSize(2);
    int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_GE(handle, 0);
    errno = 0;
    // The first set-speed call falls in its window.
    EXPECT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(unit.lineBitRate(1), 9600u) << "the failed request never reached the driver";
    EXPECT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);
    EXPECT_EQ(unit.lineBitRate(1), 57600u);
    EXPECT_EQ(device.close(handle), 0);
    errno = 0;
    // The second open falls in the open window, so the unit never sees it.
    EXPECT_EQ(device.open(XUART_NODE_POINT1, O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    // A window of one call covers only call 2, so the third open reaches the unit.
    handle = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(setSpeed(device, handle, XUART_BOARD_SPEED_CODE), 0);
    const Bytes data = {1, 2, 3, 4, 5};
    // Write call 1: the cap offers only bytes 1 and 2.
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 2) << "short write";
    // Write call 2: the unit is asked to take 0 bytes.
    EXPECT_EQ(device.write(handle, data.data(), data.size()), 0) << "refused";
    errno = 0;
    // Write call 3 is only in the failure window, so nothing reaches the unit.
    EXPECT_EQ(device.write(handle, data.data(), data.size()), -1);
    EXPECT_EQ(errno, EFAULT);
    // Write call 4 offers 3, 4, 5, and the cap cuts this to 3, 4, so the line should carry 1, 2,
    // 3, 4.
    EXPECT_EQ(device.write(handle, data.data() + 2, 3), 2);
    // No bytes-waiting request has been counted yet, so window 1 hits the next one.
    device.failBytesWaiting(1);
    int count = 0;
    errno = 0;
    EXPECT_EQ(device.ioctl(handle, XUART_RX_WAITING, &count), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(device.ioctl(handle, XUART_RX_WAITING, &count), 0);
    // Gives the UART 10 ms of virtual time to send the taken bytes onto the line.
    unit.advanceTo(unit.nowMicros() + 10'000);
    EXPECT_EQ(unit.lineBytes(1), (Bytes{1, 2, 3, 4})) << "only what the device took";
    // Three opens are counted, including the injected failure; the unit opened two handles and one
    // of them was closed.
    EXPECT_EQ(device.opens(), 3);
    EXPECT_EQ(device.successfulOpens(), 2);
    EXPECT_EQ(device.openHandles(), 1);
}

TEST(FaultInjectingDevice, FaultsLastForTheirCountOfCalls) {
    SimulatedUnitDevice unit;
    FaultInjectingDevice device(unit);
    // Covers calls 2 and 3.
    device.failOpens(2, 2);
    std::vector<bool> opened;
    for (int call = 1; call <= 4; ++call) {
        const int handle = device.open(XUART_NODE_POINT2, O_RDWR);
        opened.push_back(handle >= 0);
        // Closing each handle keeps the next open from being rejected as already open, so only the
        // window decides.
        if (handle >= 0) device.close(handle);
    }
    EXPECT_EQ(opened, (std::vector<bool>{true, false, false, true}));
    // The new window replaces the old one while the call count runs on, so call 5 is covered.
    device.failOpens(1, kForever);
    EXPECT_EQ(device.open(XUART_NODE_POINT2, O_RDWR), -1);
}

TEST(FaultInjectingDevice, RecordsTheCallsAndWhatTheDeviceAnswered) {
    SimulatedUnitDevice unit;
    FaultInjectingDevice device(unit);
    const int handle = device.open(XUART_NODE_POINT1, O_RDWR);
    ASSERT_GE(handle, 0);
    // The unit rejects this open, but its path and flags are still recorded.
    EXPECT_EQ(device.open(XUART_NODE_POINT1, O_RDWR | O_NONBLOCK), -1) << "already open";
    const std::uint8_t byte = 0x61;
    const std::int64_t before = unit.nowMicros();
    EXPECT_EQ(device.write(handle, &byte, 1), 1);
    device.sleepMicros(1234);
    EXPECT_EQ(device.close(handle), 0);
    // The second close fails in the unit; it still counts as a close and leaves openHandles
    // unchanged.
    EXPECT_EQ(device.close(handle), -1);
    EXPECT_EQ(device.openPaths(), (std::vector<std::string>{XUART_NODE_POINT1, XUART_NODE_POINT1}));
    EXPECT_EQ(device.openFlags(), (std::vector<int>{O_RDWR, O_RDWR | O_NONBLOCK}));
    EXPECT_EQ(device.successfulOpens(), 1);
    EXPECT_EQ(device.closes(), 2);
    EXPECT_EQ(device.openHandles(), 0);
    ASSERT_EQ(device.writes().size(), 1u);
    EXPECT_EQ(device.writes()[0].handle, handle);
    EXPECT_EQ(device.writes()[0].requested, 1u);
    EXPECT_EQ(device.writes()[0].result, 1);
    // The device's clock after the call: a system call's time, before the sleep.
    EXPECT_GE(device.writes()[0].atMicros, before + SimulatedUnitDevice::kCallMicros);
    EXPECT_LT(device.writes()[0].atMicros, before + 1234);
    EXPECT_EQ(device.sleeps(), std::vector<unsigned>{1234});
    // The sleep was forwarded, so the unit's clock moved on by at least its length.
    EXPECT_GE(unit.nowMicros() - before, 1234);
}

}  // namespace
}  // namespace devicetest
