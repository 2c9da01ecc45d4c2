// runProgram against /bin/sh children that bring each case about themselves.
#include "testing/run_program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace {

volatile sig_atomic_t signalsCaught = 0;

void countSignal(int) { signalsCaught = signalsCaught + 1; }

// Installs a handler for SIGUSR1 without SA_RESTART for the scope's life, as a
// test process with its own signal handling (a timer, a child watcher) has.
class SignalHandlerWithoutRestart {
  public:
    SignalHandlerWithoutRestart() {
        struct sigaction action {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous_);
        signalsCaught = 0;
    }
    ~SignalHandlerWithoutRestart() { sigaction(SIGUSR1, &previous_, nullptr); }

  private:
    struct sigaction previous_ {};
};

TEST(RunProgram, SignalCaughtWhileDrainingEndsNothing) {
    SignalHandlerWithoutRestart handler;
    // The child waits (at most 10 s) until its parent sleeps, which after the
    // start it does only in the poll over the pipes, signals it there and only
    // then writes and exits.
    const std::string script =
        "for i in $(seq 1000); do"
        "  read -r stat < /proc/$PPID/stat; rest=${stat##*) };"
        "  if [ \"${rest%% *}\" = S ]; then"
        "    kill -USR1 $PPID; echo after-signal; echo on-stderr >&2; exit 7;"
        "  fi; sleep 0.01;"
        "done; exit 99";
    const ProgramRun run = runProgram("/bin/sh", {"-c", script});
    EXPECT_EQ(signalsCaught, 1);
    EXPECT_EQ(run.exitStatus, 7);
    EXPECT_EQ(run.out, "after-signal\n");
    EXPECT_EQ(run.err, "on-stderr\n");
}

TEST(RunProgram, BothStreamsBeyondAPipeFullAreTakenWhole) {
    // 200 KiB on standard error before any on standard output: a reader of
    // standard output alone would leave the child blocked on the other pipe.
    const ProgramRun run =
        runProgram("/bin/sh", {"-c", "head -c 204800 /dev/zero >&2; head -c 204800 /dev/zero"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, std::string(200 * 1024, '\0'));
    EXPECT_EQ(run.err, std::string(200 * 1024, '\0'));
}

TEST(RunProgram, StdinBytesReachTheChildAndTellHowFarItRead) {
    RunOptions options;
    options.stdinBytes = std::string("first\nsecond\n");
    const ProgramRun run = runProgram("/bin/sh", {"-c", "head -c 6"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "first\n");
    EXPECT_EQ(run.stdinConsumed, 6);
}

TEST(RunProgram, EnvReplacesTheInheritedEntryOrStandsAlone) {
    setenv("GLOW_RUN_PROGRAM_PROBE", "inherited", 1);
    RunOptions replacing;
    replacing.env = {"GLOW_RUN_PROGRAM_PROBE=own"};
    EXPECT_EQ(runProgram("/bin/sh", {"-c", "echo $GLOW_RUN_PROGRAM_PROBE"}, replacing).out,
              "own\n");
    RunOptions alone;
    alone.inheritEnv = false;
    alone.env = {"ONLY=1"};
    EXPECT_EQ(runProgram("/usr/bin/env", {}, alone).out, "ONLY=1\n");
    unsetenv("GLOW_RUN_PROGRAM_PROBE");
}

TEST(RunProgram, ClosedStderrLeavesTheChildWithoutDescriptorTwo) {
    RunOptions options;
    options.closeStderr = true;
    const ProgramRun run = runProgram(
        "/bin/sh", {"-c", "if [ -e /proc/self/fd/2 ]; then echo open; else echo closed; fi"},
        options);
    EXPECT_EQ(run.out, "closed\n");
    EXPECT_EQ(run.err, "");
}

TEST(RunProgram, AProgramThatCannotStartHasNoStatus) {
    const ProgramRun run = runProgram("/nonexistent/program", {});
    EXPECT_EQ(run.exitStatus, -1);
    EXPECT_EQ(run.out, "");
}

}  // namespace
