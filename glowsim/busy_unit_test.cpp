// glowsim's commands against a unit that is running but refuses every new
// client, as a unit already serving its most clients does. Each command must
// say the unit is busy, or act on it, and none may take it for no unit at all:
// `run` must not start a private unit in its place, `start` must not start a
// second one. The unit here is the real server with room for no client,
// hosted in a child process, so the refusal is the server's own.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "glowsim/testing/loopback_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_directory.h"
#include "glowsim/unit_server.h"
#include "testing/run_program.h"
#include "testing/scratch_directory.h"

namespace glowsim {
namespace {

constexpr int kPatienceMs = 30000;  // a bound on the child's start, not a speed

class BusyUnitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_ = scratch_.path().string();
        ASSERT_FALSE(directory_.empty());
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        unit_ = fork();
        ASSERT_GE(unit_, 0);
        if (unit_ == 0) {
            close(ready[0]);
            serveRefusingEveryone(ready[1]);
        }
        close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char byte = 0;
        const bool started = poll(&wait, 1, kPatienceMs) == 1 && read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        ASSERT_TRUE(started) << "the refusing unit did not start";
    }
    void TearDown() override {
        if (unit_ > 0 && !reaped_) {
            kill(unit_, SIGKILL);
            waitpid(unit_, nullptr, 0);
        }
    }

    // The child: the unit's server at the directory's socket, with room for
    // no client, until a signal ends it.
    [[noreturn]] void serveRefusingEveryone(int readyFd) {
        LoopbackBackend backend;
        std::mutex unitMutex;
        UnitClock clock;
        UnitServer server(backend, backend, unitMutex, clock,
                          UnitServerLimits{0, std::chrono::milliseconds(10000)});
        std::string error;
        if (!server.listenOn(socketPath(directory_), error)) _exit(3);
        server.start();
        if (write(readyFd, "r", 1) != 1) _exit(3);
        for (;;) pause();
    }

    ProgramRun glowsim(const std::vector<std::string>& args) {
        RunOptions options;
        options.env = {"GLOWSIM_DIR=" + directory_};
        return runProgram(GLOWSIM_PATH, args, options);
    }

    ScratchDirectory scratch_{"glowsim-busy"};
    std::string directory_;
    pid_t unit_ = -1;
    bool reaped_ = false;
};

TEST_F(BusyUnitTest, QueriesSayTheUnitIsBusy) {
    const std::vector<std::vector<std::string>> queries = {
        {"log"}, {"show"}, {"show", "2"}, {"image", "1"}};
    for (const auto& query : queries) {
        const ProgramRun run = glowsim(query);
        EXPECT_EQ(run.exitStatus, 1) << query[0];
        EXPECT_NE(run.err.find("is busy with other clients; try again"), std::string::npos)
            << query[0] << ": " << run.err;
        EXPECT_EQ(run.err.find("no unit running"), std::string::npos) << query[0];
    }
}

TEST_F(BusyUnitTest, StartDoesNotStartASecondUnit) {
    const ProgramRun run = glowsim({"start"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("a unit is already running"), std::string::npos) << run.err;
}

// A program run beside a busy unit meets the unit's refusal, which the
// display command reports as a port it cannot open; a private unit would
// instead let it "succeed" on a board nobody looks at.
TEST_F(BusyUnitTest, RunUsesTheBusyUnitNotAPrivateOne) {
    const ProgramRun run = glowsim({"run", "--", PROBE_PATH, "open:/dev/auxuart1"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "open -1 EAGAIN\n") << run.err;
}

// The refusal is in the unit's own protocol from a process of this user, so
// it is the unit, and stop ends it.
TEST_F(BusyUnitTest, StopEndsABusyUnit) {
    const ProgramRun run = glowsim({"stop"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    int status = 0;
    ASSERT_EQ(waitpid(unit_, &status, 0), unit_);
    reaped_ = true;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
}  // namespace glowsim
