// The interposer against the unit's server, with the loopback stand-in device
// behind it: unchanged programs reach the two device nodes over the socket,
// get the device's results and error numbers, and nothing else is touched.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "glowsim/testing/loopback_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_server.h"
#include "testing/run_program.h"
#include "testing/scratch_directory.h"

namespace glowsim {
namespace {

// Runs the probe with the given steps under the interposer; its stdout.
std::string runProbe(const std::string& socketPath, const std::vector<std::string>& steps) {
    RunOptions options;
    options.env = {std::string("LD_PRELOAD=") + GLOWSIM_PRELOAD_PREFIX + INTERPOSER_PATH,
                   "GLOWSIM_SOCKET=" + socketPath};
    const ProgramRun run = runProgram(PROBE_PATH, steps, options);
    std::string text = run.out;
    if (run.exitStatus != 0) text += "[probe status " + std::to_string(run.exitStatus) + "]";
    return text;
}

class DeviceInterposerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = scratch_.path().string();
        ASSERT_FALSE(directory_.empty());
        socketPath_ = directory_ + "/unit.sock";
        std::string error;
        ASSERT_TRUE(server_.listenOn(socketPath_, error)) << error;
        server_.start();
    }

    void TearDown() override { server_.stop(); }

    bool minorOpen(int minor) {
        std::lock_guard<std::mutex> lock(unitMutex_);
        return backend_.isOpen(minor);
    }

    LoopbackBackend backend_;
    std::mutex unitMutex_;
    UnitClock clock_;
    UnitServer server_{backend_, backend_, unitMutex_, clock_};
    ScratchDirectory scratch_{"glowsim-interposer"};
    std::string directory_;
    std::string socketPath_;
};

struct ForwardingCase {
    const char* name;
    std::vector<std::string> steps;
    const char* expected;
};

TEST_F(DeviceInterposerTest, OperationsReachTheDeviceWithItsResults) {
    const std::vector<ForwardingCase> cases = {
        {"RoundTrip",
         {"open:/dev/auxuart1", "waiting", "write:hello", "waiting", "read:16", "close"},
         "open ok\nwaiting 0 n=0\nwrite 5\nwaiting 5 n=5\nread 5 hello\nclose 0\n"},
        {"NothingWaitingIsEperm", {"open:/dev/auxuart2", "read:4"}, "open ok\nread -1 EPERM\n"},
        {"ShortRead",
         {"open:/dev/auxuart1", "write:abcdef", "read:4", "read:4"},
         "open ok\nwrite 6\nread 4 abcd\nread 2 ef\n"},
        {"EveryOpenEntryIsServed",
         {"open64:/dev/auxuart1", "write:1", "open2:/dev/auxuart2", "write:22", "waiting", "close",
          "waiting", "openat:/dev/auxuart2", "waiting"},
         "open64 ok\nwrite 1\nopen2 ok\nwrite 2\nwaiting 2 n=2\nclose 0\nwaiting 1 n=1\n"
         "openat ok\nwaiting 0 n=0\n"},
        {"SecondOpenerOfABusyPointFails",
         {"open:/dev/auxuart1", "open:/dev/auxuart1", "open:/dev/auxuart2", "close", "close",
          "open:/dev/auxuart1"},
         "open ok\nopen -1 EALREADY\nopen ok\nclose 0\nclose 0\nopen ok\n"},
        {"BadCallerMemoryIsEfault",
         {"open:/dev/auxuart1", "write:zz", "readnull:2", "ioctlnull", "read:2"},
         "open ok\nwrite 2\nreadnull -1 EFAULT\nioctlnull -1 EFAULT\nread 2 zz\n"},
        {"UnknownRequestIsEinval",
         {"open:/dev/auxuart1", "request:0x40047803"},
         "open ok\nrequest -1 EINVAL\n"},
        {"WriteBeyondRoomIsShort",
         {"open:/dev/auxuart1", "write:" + std::string(250, 'a'), "write:0123456789", "write:x"},
         "open ok\nwrite 250\nwrite 6\nwrite 0\n"},
    };
    for (const ForwardingCase& c : cases) {
        EXPECT_EQ(runProbe(socketPath_, c.steps), c.expected) << c.name;
        // The probe has exited; the unit sees the releases shortly after.
        for (int i = 0; i < 200 && (minorOpen(0) || minorOpen(1)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(minorOpen(0) || minorOpen(1)) << c.name << ": exit left a point open";
    }
}

TEST_F(DeviceInterposerTest, SetSpeedArgumentIsFetchedFromTheCaller) {
    EXPECT_EQ(runProbe(socketPath_, {"open:/dev/auxuart2", "speed:10"}), "open ok\nspeed 0\n");
    std::lock_guard<std::mutex> lock(unitMutex_);
    EXPECT_EQ(backend_.speedCode(1), 10);
    EXPECT_EQ(backend_.speedCode(0), 7);
}

TEST_F(DeviceInterposerTest, CloseIsTheRelease) {
    EXPECT_EQ(runProbe(socketPath_, {"open:/dev/auxuart1", "close", "open:/dev/auxuart2"}),
              "open ok\nclose 0\nopen ok\n");
    for (int i = 0; i < 200 && minorOpen(1); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> lock(unitMutex_);
    EXPECT_EQ(backend_.log(), "open 0\nrelease 0\nopen 1\nrelease 1\n");
}

TEST_F(DeviceInterposerTest, ReopenRightAfterCloseFindsThePointFree) {
    // The display command's recovery closes and at once reopens its point.
    EXPECT_EQ(runProbe(socketPath_, {"open:/dev/auxuart1", "close", "open:/dev/auxuart1", "close",
                                     "open:/dev/auxuart1"}),
              "open ok\nclose 0\nopen ok\nclose 0\nopen ok\n");
}

TEST_F(DeviceInterposerTest, OtherPathsAreUntouched) {
    const std::string file = directory_ + "/plain";
    EXPECT_EQ(runProbe(socketPath_, {"create:" + file, "write:abc", "rewind", "read:8", "close",
                                     "open:/dev/null", "read:4", "request:0x5401"}),
              "create ok\nwrite 3\nrewind 0\nread 3 abc\nclose 0\nopen ok\nread 0\n"
              "request -1 ENOTTY\n");
    std::ifstream written(file);
    std::string content;
    std::getline(written, content);
    EXPECT_EQ(content, "abc");
    // Paths that only resemble the served ones are not served either.
    EXPECT_EQ(
        runProbe(socketPath_, {"open:/dev/auxuart3", "open:dev/auxuart1", "open:/dev/auxuart1/"}),
        "open -1 ENOENT\nopen -1 ENOENT\nopen -1 ENOENT\n");
    std::lock_guard<std::mutex> lock(unitMutex_);
    EXPECT_EQ(backend_.log(), "");
}

TEST_F(DeviceInterposerTest, UnitNotRunningLooksLikeAMissingNode) {
    EXPECT_EQ(runProbe(directory_ + "/absent.sock", {"open:/dev/auxuart1", "open2:/dev/auxuart2"}),
              "open -1 ENOENT\nopen2 -1 ENOENT\n");
    // A socket file left behind by a unit that is gone: the same.
    server_.stop();
    EXPECT_EQ(runProbe(socketPath_, {"open:/dev/auxuart1"}), "open -1 ENOENT\n");
}

}  // namespace

}  // namespace glowsim
