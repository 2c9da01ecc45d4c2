// glowsim's unit directory against a hostile or careless file system: the
// directory must be private to its user, no client uses a socket in one that
// is not, the unit's pid and output files are never written through a
// symlink, and `glowsim stop` signals only the unit. Runs the real glowsim,
// each test in a private scratch directory.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "glowsim/testing/loopback_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_server.h"
#include "testing/run_program.h"
#include "testing/scratch_directory.h"

namespace fs = std::filesystem;

namespace glowsim {
namespace {

// Reads the whole file as text; a file that cannot be opened gives an empty string.
std::string readText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A process that is not the unit, for `stop` to leave alone.
class Bystander {
  public:
    // Forks a child that sleeps for a minute; if exec fails the child exits 127 at once, and a
    // failed fork leaves pid_ at -1 so alive() is false.
    Bystander() {
        pid_ = fork();
        if (pid_ == 0) {
            execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Kills and reaps the child, so neither it nor a zombie outlives the test.
    ~Bystander() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // waitpid with WNOHANG returns 0 only while the child still runs; once the child is reaped the
    // call fails, so alive() stays false.
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

class UnitDirectoryTest : public ::testing::Test {
  protected:
    // Points GLOWSIM_DIR, the first place unitDirectory() looks, at scratch/unit, which does not
    // exist yet; each test makes it as it needs.
    void SetUp() override {
        scratch_ = scratchDirectory_.path();
        ASSERT_FALSE(scratch_.empty());
        unit_ = scratch_ / "unit";
        setenv("GLOWSIM_DIR", unit_.c_str(), 1);
    }
    // Stops any unit a test left running; the stop's result is ignored, since most tests leave
    // none.
    void TearDown() override { glowsim("stop"); }
    ProgramRun glowsim(const std::string& command) { return runProgram(GLOWSIM_PATH, {command}); }
    ProgramRun glowsim(const std::vector<std::string>& arguments) {
        return runProgram(GLOWSIM_PATH, arguments);
    }
    void makePrivateUnitDirectory() { ASSERT_EQ(mkdir(unit_.c_str(), 0700), 0); }

    ScratchDirectory scratchDirectory_{"glowsim-directory"};
    fs::path scratch_;
    fs::path unit_;
};

struct UnsafeDirectory {
    const char* name;
    std::function<bool(const fs::path& unit, const fs::path& scratch)> make;
    const char* reason;
};

TEST_F(UnitDirectoryTest, RefusesADirectoryOthersCanReachOrThatIsNotTheUsers) {
    const UnsafeDirectory cases[] = {
        {"readable by group and others",
         [](const fs::path& unit, const fs::path&) {
             // mkdir's mode is narrowed by the umask, so chmod sets the exact mode the expected
             // reason names.
             return mkdir(unit.c_str(), 0700) == 0 && chmod(unit.c_str(), 0755) == 0;
         },
         "others can reach it (mode 0755)"},
        {"writable by its group",
         [](const fs::path& unit, const fs::path&) {
             return mkdir(unit.c_str(), 0700) == 0 && chmod(unit.c_str(), 0770) == 0;
         },
         "others can reach it (mode 0770)"},
        // A symlink would lead the unit into a directory someone else chose.
        {"a symlink to a private directory",
         [](const fs::path& unit, const fs::path& scratch) {
             return mkdir((scratch / "elsewhere").c_str(), 0700) == 0 &&
                    symlink((scratch / "elsewhere").c_str(), unit.c_str()) == 0;
         },
         "not a directory"},
        // Only a privileged test run can give a directory away.
        {"another user's",
         [](const fs::path& unit, const fs::path&) {
             // 65534 is used only as a uid this process does not run as; chown to it needs
             // privilege.
             return mkdir(unit.c_str(), 0700) == 0 && chown(unit.c_str(), 65534, 65534) == 0;
         },
         "belongs to uid 65534"},
    };
    for (const UnsafeDirectory& unsafe : cases) {
        SCOPED_TRACE(unsafe.name);
        // Clears what the previous case made, since each case builds the path anew.
        fs::remove_all(unit_);
        fs::remove_all(scratch_ / "elsewhere");
        if (!unsafe.make(unit_, scratch_)) {
            // Without root, only the chown case may fail to set up, and it is skipped; any other
            // setup failure fails the test.
            if (getuid() != 0 && std::string(unsafe.name) == "another user's") continue;
            FAIL() << "cannot set up the directory";
        }
        const ProgramRun start = glowsim("start");
        EXPECT_EQ(start.exitStatus, 1);
        EXPECT_NE(start.err.find("refusing the unit directory " + unit_.string()),
                  std::string::npos)
            << start.err;
        EXPECT_NE(start.err.find(unsafe.reason), std::string::npos) << start.err;
        // A refused start leaves neither a socket nor a pid file in the directory.
        EXPECT_FALSE(fs::exists(unit_ / "unit.sock"));
        EXPECT_FALSE(fs::exists(unit_ / "unit.pid"));
        // Stops any unit a wrongly accepted start left, so it cannot affect the next case.
        glowsim("stop");
    }
}

TEST_F(UnitDirectoryTest, NeverWritesItsOutputThroughASymlink) {
    makePrivateUnitDirectory();
    writeText(scratch_ / "victim", "precious\n");
    ASSERT_EQ(symlink((scratch_ / "victim").c_str(), (unit_ / "unit.out").c_str()), 0);

    const ProgramRun start = glowsim("start");
    EXPECT_EQ(start.exitStatus, 1);
    EXPECT_NE(start.err.find("cannot open the output file"), std::string::npos) << start.err;
    // The target keeps its text, so nothing was written through the link.
    EXPECT_EQ(readText(scratch_ / "victim"), "precious\n");
}

TEST_F(UnitDirectoryTest, ReplacesAPlantedPidSymlinkInsteadOfWritingThroughIt) {
    makePrivateUnitDirectory();
    writeText(scratch_ / "victim", "precious\n");
    ASSERT_EQ(symlink((scratch_ / "victim").c_str(), (unit_ / "unit.pid").c_str()), 0);

    const ProgramRun start = glowsim("start");
    ASSERT_EQ(start.exitStatus, 0) << start.err;
    EXPECT_EQ(readText(scratch_ / "victim"), "precious\n");
    // symlink_status does not follow links, so this passes only if the link itself was replaced by
    // a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(unit_ / "unit.pid")));
    EXPECT_EQ(glowsim("stop").exitStatus, 0);
}

TEST_F(UnitDirectoryTest, StopLeavesAloneTheProcessAStalePidFileNames) {
    makePrivateUnitDirectory();
    Bystander bystander;
    ASSERT_TRUE(bystander.alive());
    // A stale pid file naming a live process that is not the unit.
    writeText(unit_ / "unit.pid", std::to_string(bystander.pid()) + "\n");

    const ProgramRun stop = glowsim("stop");
    EXPECT_EQ(stop.exitStatus, 1);
    // With no unit answering, stop fails and the bystander lives: the pid file alone gets no
    // process signalled.
    EXPECT_NE(stop.err.find("no unit answers"), std::string::npos) << stop.err;
    EXPECT_TRUE(bystander.alive());
}

TEST_F(UnitDirectoryTest, StopSignalsTheUnitEvenWhenItsPidFileNamesAnotherProcess) {
    makePrivateUnitDirectory();
    ASSERT_EQ(glowsim("start").exitStatus, 0);
    Bystander bystander;
    ASSERT_TRUE(bystander.alive());
    writeText(unit_ / "unit.pid", std::to_string(bystander.pid()) + "\n");

    const ProgramRun stop = glowsim("stop");
    // Stop reaches the real unit even though the pid file names the bystander, and it leaves the
    // bystander alive.
    EXPECT_EQ(stop.exitStatus, 0) << stop.err;
    EXPECT_TRUE(bystander.alive());
    EXPECT_EQ(glowsim("log").exitStatus, 1);  // no unit answers any more
}

struct UntrustedPlace {
    const char* name;
    // Makes the unit directory's path lead to directory `served`, where a
    // server listens; false when it cannot.
    std::function<bool(const fs::path& unit, const fs::path& served)> make;
    const char* reason;
};

struct Client {
    std::vector<std::string> arguments;
};

// A socket there may be another user's, or theirs to swap: no client sends it
// a byte, and none takes it for no unit (start does not start one beside it,
// run does not run its command on a unit of its own).
TEST_F(UnitDirectoryTest, EveryClientRefusesASocketInADirectoryThatIsNotPrivate) {
    // In the first place the unit directory is the served one opened up; in the second it is a
    // link to a private served directory.
    const UntrustedPlace places[] = {
        {"open to group and others",
         [](const fs::path& unit, const fs::path& served) {
             // unit == served holds only when the loop chose unit_ itself as the served directory
             // for this case.
             return unit == served && chmod(unit.c_str(), 0755) == 0;
         },
         "others can reach it (mode 0755)"},
        {"a symlink to a private directory",
         [](const fs::path& unit, const fs::path& served) {
             return symlink(served.c_str(), unit.c_str()) == 0;
         },
         "not a directory"},
    };
    const Client clients[] = {
        {{"log"}},   {{"show", "1"}}, {{"image", "1"}}, {{"run", "--", "/bin/echo", "ran"}},
        {{"start"}}, {{"stop"}},
    };
    for (const UntrustedPlace& place : places) {
        SCOPED_TRACE(place.name);
        fs::remove_all(unit_);
        // The symlink case serves from scratch/elsewhere; the other case serves from the unit
        // directory itself.
        const fs::path served =
            std::string(place.name).starts_with("a symlink") ? scratch_ / "elsewhere" : unit_;
        fs::remove_all(served);
        ASSERT_EQ(mkdir(served.c_str(), 0700), 0);
        LoopbackBackend backend;
        std::mutex unitMutex;
        UnitClock clock;
        // A real server on a loopback backend listens in the served directory, so a client that
        // ignored the refusal would find a socket that answers.
        UnitServer server(backend, backend, unitMutex, clock);
        std::string error;
        ASSERT_TRUE(server.listenOn((served / "unit.sock").string(), error)) << error;
        server.start();
        // The place is made untrusted only after the socket is bound, so the socket is already
        // there before any client looks.
        ASSERT_TRUE(place.make(unit_, served));

        for (const Client& client : clients) {
            SCOPED_TRACE(client.arguments[0]);
            const ProgramRun run = glowsim(client.arguments);
            // Each client fails with status 1, prints nothing on stdout, and names both the
            // directory and the reason on stderr.
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("refusing the unit directory " + unit_.string()),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.err.find(place.reason), std::string::npos) << run.err;
        }
        // The server is stopped before the backend is read; the log is then read under the mutex
        // the server's sessions shared, and an empty log is taken to mean no request reached the
        // backend.
        server.stop();
        std::lock_guard<std::mutex> lock(unitMutex);
        EXPECT_EQ(backend.log(), "");
    }
}

}  // namespace
}  // namespace glowsim
