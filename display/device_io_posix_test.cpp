// The production binding passes each operation straight to the system: a
// pipe stands in for a device node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "display/device_io.h"

namespace {

// FIONREAD is a request a pipe knows, so deviceIoctl returns the system call's own 0 and count
// without trying a terminal request. The zeroed 8-byte buffer leaves a terminator after the 3
// bytes read, which EXPECT_STREQ relies on.
TEST(DeviceIoPosix, OperationsReachTheSystem) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_EQ(deviceWrite(ends[1], "abc", 3), 3);
    int waiting = 0;
    EXPECT_EQ(deviceIoctl(ends[0], FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 3);
    char buffer[8] = {};
    EXPECT_EQ(deviceRead(ends[0], buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(deviceClose(ends[0]), 0);
    EXPECT_EQ(deviceClose(ends[1]), 0);
    EXPECT_EQ(deviceClose(ends[1]), -1) << "already closed";
}

TEST(DeviceIoPosix, OpenUsesTheFlagsAsGiven) {
    std::string name = testing::TempDir() + "device_io_posix_testXXXXXX";
    char* path = name.data();
    int made = ::mkstemp(path);
    ASSERT_GE(made, 0);
    ::close(made);
    int handle = deviceOpen(path, O_RDWR);
    ASSERT_GE(handle, 0);
    // Masking with O_ACCMODE and O_NONBLOCK shows that the binding keeps the access mode it was
    // given and adds no non-blocking flag of its own.
    EXPECT_EQ(::fcntl(handle, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDWR);
    deviceClose(handle);
    ::unlink(path);
    EXPECT_EQ(deviceOpen(path, O_RDWR), -1) << "no create";
}

}  // namespace
