// The production binding passes each operation straight to the system: a
// pipe stands in for a device node, a pseudo-terminal for a terminal device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "display/device_io.h"
#include "display/serial_port.h"

namespace {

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
    EXPECT_EQ(::fcntl(handle, F_GETFL) & (O_ACCMODE | O_NONBLOCK), O_RDWR);
    deviceClose(handle);
    ::unlink(path);
    EXPECT_EQ(deviceOpen(path, O_RDWR), -1) << "no create";
}

}  // namespace

namespace {

// A pseudo-terminal stands in for a USB-serial adapter: the master is the far
// end of the line, the slave the port the display command opens.
class TerminalNode : public testing::Test {
  protected:
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slave_ = deviceOpen(::ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
    }
    void TearDown() override {
        if (slave_ >= 0) deviceClose(slave_);
        if (master_ >= 0) ::close(master_);
    }
    termios slaveSettings() const {
        termios line{};
        EXPECT_EQ(::tcgetattr(slave_, &line), 0);
        return line;
    }

    int master_ = -1;
    int slave_ = -1;
};

TEST_F(TerminalNode, SetSpeedSetsRateFromTheSpeedCodeRaw8N1) {
    struct Case {
        int speedCode;
        speed_t rate;
    };
    for (const Case& c : {Case{0, B75}, Case{7, B9600}, Case{10, B57600}, Case{11, B115200}}) {
        int code = c.speedCode;
        ASSERT_EQ(deviceIoctl(slave_, kSetSpeedRequest, &code), 0) << c.speedCode;
        const termios line = slaveSettings();
        EXPECT_EQ(::cfgetospeed(&line), c.rate) << c.speedCode;
        EXPECT_EQ(::cfgetispeed(&line), c.rate) << c.speedCode;
        EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
    }
    EXPECT_NE(::fcntl(slave_, F_GETFL) & O_NONBLOCK, 0) << "writes must not block";
}

TEST_F(TerminalNode, SpeedCodeOutsideTheTableFailsAndLeavesTheLine) {
    int code = 10;
    ASSERT_EQ(deviceIoctl(slave_, kSetSpeedRequest, &code), 0);
    for (int bad : {-1, 12, 99}) {
        code = bad;
        EXPECT_EQ(deviceIoctl(slave_, kSetSpeedRequest, &code), -1) << bad;
        const termios line = slaveSettings();
        EXPECT_EQ(::cfgetospeed(&line), B57600) << bad;
    }
}

TEST_F(TerminalNode, SetSpeedDropsWhatCameInBefore) {
    // A whole line, so that the still canonical slave reports it readable.
    ASSERT_EQ(::write(master_, "garbage\n", 8), 8);
    pollfd readable{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 5000), 1) << "the bytes reached the slave";
    int code = 10;
    ASSERT_EQ(deviceIoctl(slave_, kSetSpeedRequest, &code), 0);
    int waiting = -1;
    EXPECT_EQ(deviceIoctl(slave_, kBytesWaitingRequest, &waiting), 0);
    EXPECT_EQ(waiting, 0);
}

TEST_F(TerminalNode, BytesWaitingCountsReceivedBytesAsTheUnitDoes) {
    int code = 10;
    ASSERT_EQ(deviceIoctl(slave_, kSetSpeedRequest, &code), 0);
    ASSERT_EQ(::write(master_, "\x2A\x06\x41", 3), 3);
    pollfd readable{slave_, POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 5000), 1);
    int waiting = 0;
    // The unit's request returns the count as well as storing it.
    EXPECT_EQ(deviceIoctl(slave_, kBytesWaitingRequest, &waiting), 3);
    EXPECT_EQ(waiting, 3);
    unsigned char bytes[8] = {};
    EXPECT_EQ(deviceRead(slave_, bytes, sizeof bytes), 3);
    EXPECT_EQ(bytes[2], 0x41) << "raw: no byte changed";
}

TEST_F(TerminalNode, FullOutputBufferTakesNothingInsteadOfBlocking) {
    int code = 10;
    ASSERT_EQ(deviceIoctl(slave_, kSetSpeedRequest, &code), 0);
    // Nobody reads the master, so the output buffer fills; a pseudo-terminal
    // holds well under 1 MiB.
    const std::string piece(128, 'x');
    std::size_t taken = 0;
    ssize_t last = 1;
    while (taken < (1u << 20) && (last = deviceWrite(slave_, piece.data(), piece.size())) > 0)
        taken += static_cast<std::size_t>(last);
    EXPECT_EQ(last, 0) << "a full buffer takes 0 bytes, not -1";
    EXPECT_GT(taken, 0u);
}

TEST(DeviceIoPosixNoTerminal, SetSpeedOnAnotherNodeStillFails) {
    // A regular file knows neither the unit's request nor termios: the display
    // command must still see the failure and print its line.
    std::string name = testing::TempDir() + "device_io_posix_plainXXXXXX";
    const int handle = ::mkstemp(name.data());
    ASSERT_GE(handle, 0);
    int code = 10;
    errno = 0;
    EXPECT_EQ(deviceIoctl(handle, kSetSpeedRequest, &code), -1);
    EXPECT_EQ(errno, ENOTTY);
    ::close(handle);
    ::unlink(name.c_str());
}

}  // namespace
