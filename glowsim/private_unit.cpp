/*
 * Runs one command against a unit of its own, for when no shared unit answers. It makes a scratch
 * directory under TMPDIR or /tmp and forks the unit there. It then waits on a readiness pipe until
 * the unit serves, and forks the command with LD_PRELOAD and GLOWSIM_SOCKET aimed at that unit.
 * While the command runs, SIGINT and SIGQUIT are ignored, and SIGTERM and SIGHUP are passed on to
 * it through commandPid. Afterwards the unit gets SIGTERM and is reaped, its files and directory
 * are removed, and the saved signal actions come back.
 */
#include "glowsim/private_unit.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glowsim/unit_directory.h"
#include "glowsim/unit_runner.h"

namespace glowsim {

namespace {

// Pid of the running command for passOn; 0 whenever no command is being waited for.
volatile sig_atomic_t commandPid = 0;

void passOn(int signal) {
    if (commandPid > 0) ::kill(commandPid, signal);
}

// Waits for a child, through interrupted waits; returns its wait status.
int waitFor(pid_t child) {
    int status = 0;
    // An EINTR, as from a forwarded signal, is retried; any other failure ends the loop with
    // status still 0.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Forks the unit; returns its pid once it serves, or -1 with the reason printed.
pid_t startUnit(const UnitOptions& options, const std::string& directory) {
    int readiness[2];
    if (::pipe2(readiness, O_CLOEXEC) != 0) {
        std::perror("glowsim: pipe");
        return -1;
    }
    std::fflush(nullptr);
    const pid_t unit = ::fork();
    if (unit < 0) {
        std::perror("glowsim: fork");
        return -1;
    }
    // In its own process group, the unit is out of reach of a terminal's Ctrl-C, which is the
    // command's alone.
    if (unit == 0) {
        ::close(readiness[0]);
        ::setpgid(0, 0);
        const int input = ::open("/dev/null", O_RDONLY);
        // If the output file cannot be opened, the unit keeps the starter's standard output and
        // error.
        const int output =
            ::open(outputPath(directory).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (input >= 0) ::dup2(input, STDIN_FILENO);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        // A bound unit reports an empty error, so "\n" is written; a failure writes its message
        // plus "\n".
        const int status = runUnit(options, directory, [&](const std::string& error) {
            const std::string line = error + "\n";
            [[maybe_unused]] const ssize_t ignored =
                ::write(readiness[1], line.data(), line.size());
            ::close(readiness[1]);
        });
        std::fflush(nullptr);
        ::_exit(status);
    }
    ::close(readiness[1]);
    const std::string answer = readReadiness(readiness[0]);
    // An empty answer means the write end closed with nothing written: the unit ended before its
    // callback ran.
    if (answer == "\n") return unit;
    std::fprintf(stderr, "glowsim: the private unit did not start: %s\n",
                 answer.empty() ? "it ended before it could serve" : answer.c_str());
    // Reaps the failed unit so it is not left behind.
    waitFor(unit);
    return -1;
}

void removeUnitDirectory(const std::string& directory) {
    // Missing files are no error to unlink; rmdir fails if anything else remains.
    for (const std::string& file :
         {socketPath(directory), pidPath(directory), outputPath(directory)})
        ::unlink(file.c_str());
    ::rmdir(directory.c_str());
}

}  // namespace

int runWithPrivateUnit(const UnitOptions& options, std::vector<std::string> command,
                       const std::string& preload) {
    const char* temporary = std::getenv("TMPDIR");
    // With TMPDIR unset or empty this is "/tmp/glowsim-run.XXXXXX", whose X's mkdtemp replaces in
    // place.
    std::string pattern =
        std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
        "/glowsim-run.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "glowsim: cannot make a directory for a private unit: %s\n",
                     std::strerror(errno));
        return 1;
    }
    const std::string directory = pattern;
    const pid_t unit = startUnit(options, directory);
    if (unit < 0) {
        removeUnitDirectory(directory);
        return 1;
    }

    // Like system(): the terminal's Ctrl-C is the command's to act on.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction forward {};
    forward.sa_handler = passOn;
    struct sigaction oldInt {
    }, oldQuit{}, oldTerm{}, oldHup{};
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    ::sigaction(SIGTERM, &forward, &oldTerm);
    ::sigaction(SIGHUP, &forward, &oldHup);

    std::fflush(nullptr);
    const pid_t child = ::fork();
    int result = 127;
    // Ignored signals stay ignored across exec, so the command gets the saved actions back first.
    if (child == 0) {
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGQUIT, &oldQuit, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
        ::sigaction(SIGHUP, &oldHup, nullptr);
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::setenv("GLOWSIM_SOCKET", socketPath(directory).c_str(), 1);
        std::vector<char*> argv;
        for (std::string& argument : command) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "glowsim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    if (child < 0) {
        std::perror("glowsim: fork");
    } else {
        // Set only while waiting, so passOn never signals a reaped pid.
        commandPid = child;
        const int status = waitFor(child);
        commandPid = 0;
        // Exit 3 gives 3; death by signal 9 gives 137; a failed fork leaves 127.
        result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    ::kill(unit, SIGTERM);
    // The unit is reaped before its directory goes, so it no longer writes there.
    waitFor(unit);
    removeUnitDirectory(directory);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGHUP, &oldHup, nullptr);
    return result;
}

}  // namespace glowsim
