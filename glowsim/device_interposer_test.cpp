// The interposer against the unit's server, with the loopback stand-in device
// behind it: unchanged programs reach the two device nodes over the socket,
// get the device's results and error numbers, and nothing else is touched.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "glowsim/testing/loopback_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_server.h"
#include "glowsim/wire_protocol.h"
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

// The same, for a probe that might never end: killed after a bound far above
// any wait the interposer is allowed (its status then tells so).
std::string runBoundedProbe(const std::string& socketPath, const std::vector<std::string>& steps) {
    std::vector<std::string> arguments = {"-s", "KILL", "30", PROBE_PATH};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    RunOptions options;
    options.env = {std::string("LD_PRELOAD=") + GLOWSIM_PRELOAD_PREFIX + INTERPOSER_PATH,
                   "GLOWSIM_SOCKET=" + socketPath};
    const ProgramRun run = runProgram("/usr/bin/timeout", arguments, options);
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

TEST_F(DeviceInterposerTest, ASocketInADirectoryOthersCanReachIsNeverUsed) {
    // Another user could have made that directory, or can swap what is in it.
    ASSERT_EQ(chmod(directory_.c_str(), 0755), 0);
    EXPECT_EQ(runProbe(socketPath_, {"open:/dev/auxuart1", "open2:/dev/auxuart2"}),
              "open -1 EACCES\nopen2 -1 EACCES\n");
    // Reached through a symlink to a private directory: the same.
    ASSERT_EQ(chmod(directory_.c_str(), 0700), 0);
    const std::string link = directory_ + "-link";
    ASSERT_EQ(symlink(directory_.c_str(), link.c_str()), 0);
    EXPECT_EQ(runProbe(link + "/unit.sock", {"open:/dev/auxuart1"}), "open -1 EACCES\n");
    unlink(link.c_str());
    std::lock_guard<std::mutex> lock(unitMutex_);
    EXPECT_EQ(backend_.log(), "");
}

// A unit that answers as a test script says: each request in turn gets the
// next scripted reply (header and payload); past the script, or at a reply
// marked silent, it reads on but never answers, as a stopped unit would.
class ScriptedUnit {
  public:
    struct Reply {
        ReplyHeader header{};
        std::string payload;
        bool silent = false;
    };

    explicit ScriptedUnit(std::vector<Reply> script) : script_(std::move(script)) {
        char pattern[] = "/tmp/glowsim-scripted-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        directory_ = pattern;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 || pipe(stop_) != 0)
            return;
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedUnit() {
        if (thread_.joinable()) {
            close(stop_[1]);
            thread_.join();
            close(stop_[0]);
        }
        close(listener_);
        std::filesystem::remove_all(directory_);
    }
    std::string socketPath() const { return directory_ + "/unit.sock"; }
    bool ready() const { return thread_.joinable(); }

  private:
    // Waits for fd to be readable, or for the test to end (false).
    bool await(int fd) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        return poll(waits, 2, -1) > 0 && waits[1].revents == 0;
    }

    void serve() {
        if (!await(listener_)) return;
        const int client = accept(listener_, nullptr, nullptr);
        std::size_t next = 0;
        RequestHeader request{};
        while (await(client) && receiveAll(client, &request, sizeof request)) {
            std::string payload(request.op == UnitOp::Write ? request.count : 0, '\0');
            if (!receiveAll(client, payload.data(), payload.size())) break;
            if (next >= script_.size() || script_[next].silent) continue;
            const Reply& reply = script_[next++];
            sendAll(client, &reply.header, sizeof reply.header);
            sendAll(client, reply.payload.data(), reply.payload.size());
        }
        close(client);
    }

    std::vector<Reply> script_;
    std::string directory_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

ScriptedUnit::Reply replyOf(std::int64_t result, std::string payload = "") {
    ScriptedUnit::Reply reply;
    reply.header.result = result;
    reply.header.payloadLength = payload.size();
    reply.payload = std::move(payload);
    return reply;
}

ScriptedUnit::Reply silence() {
    ScriptedUnit::Reply reply;
    reply.silent = true;
    return reply;
}

struct ImpossibleReadCase {
    const char* name;
    ScriptedUnit::Reply reply;
};

// A driver never returns more than it was asked for: a unit claiming more is
// refused as a broken device, not believed past the caller's buffer, and the
// connection carries nothing more.
TEST(InterposerAgainstABadUnit, AReadReplyNoDriverCouldGiveIsAnIoError) {
    const ImpossibleReadCase cases[] = {
        {"ClaimsMoreThanAskedWithTheBytesAsked", replyOf(300, "abcd")},
        {"ClaimsFarMoreThanAskedWithNoBytes", replyOf(100000000)},
        {"SendsMoreBytesThanItClaims", replyOf(2, "abcd")},
    };
    for (const ImpossibleReadCase& c : cases) {
        ScriptedUnit unit({replyOf(0), c.reply, replyOf(4, "wxyz")});
        ASSERT_TRUE(unit.ready());
        EXPECT_EQ(runBoundedProbe(unit.socketPath(), {"open:/dev/auxuart1", "read:4", "read:4"}),
                  "open ok\nread -1 EIO\nread -1 EIO\n")
            << c.name;
    }
}

TEST(InterposerAgainstABadUnit, AWriteReplyOfMoreThanWasGivenIsAnIoError) {
    ScriptedUnit unit({replyOf(0), replyOf(500)});
    ASSERT_TRUE(unit.ready());
    EXPECT_EQ(runBoundedProbe(unit.socketPath(), {"open:/dev/auxuart1", "write:abc"}),
              "open ok\nwrite -1 EIO\n");
}

// A stopped unit is a dead device: the call fails after the interposer's
// patience, and every later call on that descriptor fails at once.
TEST(InterposerAgainstABadUnit, AUnitThatNeverAnswersFailsTheCallInsteadOfHanging) {
    {
        ScriptedUnit unit({silence()});
        ASSERT_TRUE(unit.ready());
        EXPECT_EQ(runBoundedProbe(unit.socketPath(), {"open:/dev/auxuart1"}), "open -1 ENOENT\n");
    }
    {
        ScriptedUnit unit({replyOf(0), silence()});
        ASSERT_TRUE(unit.ready());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(runBoundedProbe(unit.socketPath(), {"open:/dev/auxuart1", "write:abc", "read:4",
                                                      "waiting", "close"}),
                  "open ok\nwrite -1 EIO\nread -1 EIO\nwaiting -1 EIO\nclose 0\n");
        // One wait, not one for each call.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    }
}

}  // namespace

}  // namespace glowsim
