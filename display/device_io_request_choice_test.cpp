// Which requests the device binding sends. The unit's driver writes a kernel
// log line for every request it does not know, so on a node that answers as
// it does the binding must send the display command's request and nothing
// else, whatever the answer; only a node that answers ENOTTY gets a terminal's
// request after it. This executable defines ioctl itself, which the binding's
// calls reach in place of the C library's, to play such a node and record
// what it is sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <map>
#include <vector>

#include "display/device_io.h"
#include "display/serial_port.h"

namespace {

struct Answer {
    int result;
    int error;   // errno when result is -1
    int stored;  // what the request writes through its argument
};

// The node the test plays; every other descriptor gets the real system call.
struct ScriptedNode {
    int fd = -1;
    std::map<unsigned long, Answer> answers;  // any other request: -1 EINVAL, as the unit
    std::vector<unsigned long> requests;
} node;

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (fd != node.fd) return static_cast<int>(::syscall(SYS_ioctl, fd, request, argument));
    node.requests.push_back(request);
    const auto answer = node.answers.find(request);
    if (answer == node.answers.end()) {
        errno = EINVAL;
        return -1;
    }
    *static_cast<int*>(argument) = answer->second.stored;
    if (answer->second.result == -1) errno = answer->second.error;
    return answer->second.result;
}

namespace {

struct ChoiceCase {
    const char* name;
    unsigned long request;
    std::map<unsigned long, Answer> answers;
    int expectedResult;
    int expectedValue;  // the int argument afterwards
    std::vector<unsigned long> expectedRequests;
};

TEST(DeviceIoRequestChoice, UnitNodeGetsOnlyItsOwnRequest) {
    const ChoiceCase cases[] = {
        {"speed set",
         kSetSpeedRequest,
         {{kSetSpeedRequest, {0, 0, 10}}},
         0,
         10,
         {kSetSpeedRequest}},
        // Unreadable argument and a code out of the table: the driver's own
        // failures end there, with no termios attempt behind them.
        {"speed refused, EFAULT",
         kSetSpeedRequest,
         {{kSetSpeedRequest, {-1, EFAULT, 10}}},
         -1,
         10,
         {kSetSpeedRequest}},
        {"speed refused, EINVAL",
         kSetSpeedRequest,
         {{kSetSpeedRequest, {-1, EINVAL, 10}}},
         -1,
         10,
         {kSetSpeedRequest}},
        {"bytes waiting",
         kBytesWaitingRequest,
         {{kBytesWaitingRequest, {5, 0, 5}}},
         5,
         5,
         {kBytesWaitingRequest}},
        {"bytes waiting refused",
         kBytesWaitingRequest,
         {{kBytesWaitingRequest, {-1, EFAULT, 0}}},
         -1,
         0,
         {kBytesWaitingRequest}},
        // A terminal: the unit's request is not known to it, FIONREAD is.
        {"terminal counts with FIONREAD",
         kBytesWaitingRequest,
         {{kBytesWaitingRequest, {-1, ENOTTY, 0}}, {FIONREAD, {0, 0, 2}}},
         2,
         2,
         {kBytesWaitingRequest, FIONREAD}},
    };
    for (const ChoiceCase& c : cases) {
        node.fd = ::open("/dev/null", O_RDWR);
        ASSERT_GE(node.fd, 0);
        node.answers = c.answers;
        node.requests.clear();
        int value = c.request == kSetSpeedRequest ? kIndicatorSpeedCode : 0;
        EXPECT_EQ(deviceIoctl(node.fd, c.request, &value), c.expectedResult) << c.name;
        EXPECT_EQ(value, c.expectedValue) << c.name;
        EXPECT_EQ(node.requests, c.expectedRequests) << c.name;
        ::close(node.fd);
        node.fd = -1;
    }
}

TEST(DeviceIoRequestChoice, OtherRequestsAreNeverReplaced) {
    node.fd = ::open("/dev/null", O_RDWR);
    ASSERT_GE(node.fd, 0);
    node.answers = {{0x40047801, {-1, ENOTTY, 0}}};
    node.requests.clear();
    int value = 0;
    errno = 0;
    EXPECT_EQ(deviceIoctl(node.fd, 0x40047801, &value), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(node.requests, std::vector<unsigned long>{0x40047801});
    ::close(node.fd);
    node.fd = -1;
}

}  // namespace
