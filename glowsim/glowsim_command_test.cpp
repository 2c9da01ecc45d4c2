// The glowsim command's own answers: help, the board behaviours for scripts,
// a start that meets another start between its check and its bind, the image
// of a board that has taken nothing, and a run whose output nobody reads.
// Runs the real glowsim in a private scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace fs = std::filesystem;

namespace glowsim {
namespace {

class GlowsimCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/glowsim-command-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        unit_ = pattern;
        setenv("GLOWSIM_DIR", unit_.c_str(), 1);
    }
    void TearDown() override {
        glowsim({"stop"});
        fs::remove_all(unit_);
    }
    ProgramRun glowsim(const std::vector<std::string>& arguments) {
        return runProgram(GLOWSIM_PATH, arguments);
    }

    fs::path unit_;
};

TEST_F(GlowsimCommandTest, HelpIsAnAnswerNotAMistake) {
    const ProgramRun help = glowsim({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("usage: glowsim start", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(glowsim({"--bogus"}).exitStatus, 2);
}

TEST_F(GlowsimCommandTest, BehavioursAreListedOneALine) {
    const ProgramRun list = glowsim({"behaviours"});
    EXPECT_EQ(list.exitStatus, 0);
    EXPECT_EQ(list.out,
              "well-behaved\nsilent\nnak\nnak-frame\nstray-byte\nslow\nunplugged\n"
              "wrong-first-byte\n");
    EXPECT_EQ(glowsim({"behaviours", "extra"}).exitStatus, 2);
}

// Another start holds the lock between its check and its bind: this one must
// neither start a unit beside it nor wait for ever.
TEST_F(GlowsimCommandTest, StartDoesNotStartBesideAStartInProgress) {
    const fs::path lock = unit_ / "unit.lock";
    const int held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const ProgramRun second = glowsim({"start"});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_NE(second.err.find("another glowsim is starting a unit at " + unit_.string()),
              std::string::npos)
        << second.err;
    EXPECT_FALSE(fs::exists(unit_ / "unit.sock"));
    close(held);

    // With the lock free, one start and only one.
    EXPECT_EQ(glowsim({"start"}).exitStatus, 0);
    const ProgramRun again = glowsim({"start"});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_NE(again.err.find("a unit is already running"), std::string::npos) << again.err;
    EXPECT_EQ(glowsim({"stop"}).exitStatus, 0);
}

TEST_F(GlowsimCommandTest, ImageOfABoardThatHasTakenNothingIsEmpty) {
    ASSERT_EQ(glowsim({"start"}).exitStatus, 0);
    const ProgramRun image = glowsim({"image", "2"});
    EXPECT_EQ(image.exitStatus, 0) << image.err;
    EXPECT_EQ(image.out, "");
    EXPECT_EQ(image.err, "");
}

// Runs path with args, its standard output a pipe whose reader has already
// gone; the exit status, or 128 + the signal that ended it.
int runWithOutputReaderGone(const std::string& path, std::vector<std::string> args) {
    int output[2];
    if (pipe(output) != 0) return -1;
    close(output[0]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(output[1]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A unit whose process is stopped is a dead device to the display command:
// the open through the interposer gives up, and glowsign ends as it does
// without a unit, instead of waiting for ever.
TEST_F(GlowsimCommandTest, AStoppedUnitIsADeadDeviceNotAnEndlessWait) {
    ASSERT_EQ(glowsim({"start"}).exitStatus, 0);
    const ProgramRun environment = glowsim({"env", GLOWSIGN_PATH});
    ASSERT_EQ(environment.exitStatus, 0);
    RunOptions options;
    std::istringstream lines(environment.out);
    for (std::string line; std::getline(lines, line);) options.env.push_back(line);
    std::ifstream pidFile(unit_ / "unit.pid");
    pid_t unit = 0;
    ASSERT_TRUE(pidFile >> unit);
    ASSERT_EQ(kill(unit, SIGSTOP), 0);
    // Killed far beyond the interposer's patience, so that a hang fails.
    const ProgramRun run =
        runProgram("/usr/bin/timeout", {"-s", "KILL", "30", GLOWSIGN_PATH, "1", "ABC"}, options);
    kill(unit, SIGCONT);
    EXPECT_EQ(run.exitStatus, 1);
    const std::string failure =
        "-- Can not open serial port.\nLED_Indicator: Could not open serial port.\n";
    EXPECT_TRUE(run.out.ends_with(failure)) << run.out;
}

// The display command's progress lines are a report, not the result: the
// board took the image, so the status is 0 however the lines fared.
TEST_F(GlowsimCommandTest, TheBoardsStatusStandsWhenNobodyReadsTheProgressLines) {
    EXPECT_EQ(runWithOutputReaderGone(GLOWSIM_PATH, {"run", "--", GLOWSIGN_PATH, "1", "ABC"}), 0);
    // A board that never answers: 1, the display command's own failure.
    ASSERT_EQ(glowsim({"start", "--board2", "silent"}).exitStatus, 0);
    EXPECT_EQ(runWithOutputReaderGone(GLOWSIM_PATH, {"run", "--", GLOWSIGN_PATH, "2", "ABC"}), 1);
}

}  // namespace
}  // namespace glowsim
