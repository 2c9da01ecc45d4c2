#include "glowsim/glowsim_command.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "glowsim/board_command.h"
#include "glowsim/private_unit.h"
#include "glowsim/program_runtime.h"
#include "glowsim/unit_claim.h"
#include "glowsim/unit_client.h"
#include "glowsim/unit_directory.h"
#include "glowsim/unit_options.h"
#include "glowsim/unit_runner.h"
#include "tools/board_picture.h"

namespace glowsim {
namespace {

constexpr auto kStopPatience = std::chrono::seconds(10);

void printUsage(std::FILE* stream = stderr) {
    std::string names;
    for (std::string_view name : behaviourNames())
        names += (names.empty() ? "" : ", ") + std::string(name);
    std::fprintf(stream,
                 "usage: glowsim start [--board1 B] [--board2 B] [--variant V] "
                 "[--boards-dir DIR] [--log-kib K] [--foreground]\n"
                 "       glowsim stop\n"
                 "       glowsim run [--] COMMAND [ARG...]\n"
                 "       glowsim env [COMMAND]\n"
                 "       glowsim log\n"
                 "       glowsim show [1|2]\n"
                 "       glowsim image 1|2\n"
                 "       glowsim board --pty [--behaviour B] [--boards-dir DIR]\n"
                 "       glowsim behaviours\n"
                 "board behaviours B: %s (default well-behaved)\n"
                 "variant V: the board variant register, default 0x8000\n"
                 "log K: KiB of kernel lines the unit keeps, half as much of each "
                 "board's events; default 128\n"
                 "the unit lives in GLOWSIM_DIR, else $XDG_RUNTIME_DIR/glowsim, "
                 "else /tmp/glowsim-UID\n",
                 names.c_str());
}

// Whether a unit runs at directory: one that answers, or one that is there
// but refuses because it serves its most clients. What is not this user's
// own is no unit of theirs: refusal says why.
UnitAnswer unitAt(const std::string& directory, std::string& refusal) {
    std::string ignored;
    return queryLog(socketPath(directory), ignored, &refusal);
}

bool unitRunning(const std::string& directory) {
    std::string refusal;
    const UnitAnswer answer = unitAt(directory, refusal);
    return answer == UnitAnswer::Answered || answer == UnitAnswer::Busy;
}

// Why a query found no answer, for the commands that report it.
void reportNoAnswer(UnitAnswer answer, const std::string& directory, const std::string& refusal) {
    if (answer == UnitAnswer::Untrusted)
        std::fprintf(stderr, "glowsim: %s\n", refusal.c_str());
    else if (answer == UnitAnswer::Busy)
        std::fprintf(stderr, "glowsim: the unit at %s is busy with other clients; try again\n",
                     directory.c_str());
    else
        std::fprintf(stderr, "glowsim: no unit running at %s\n", directory.c_str());
}

// The directory holding glowsim's own executable, where the interposer sits.
std::string ownDirectory() {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return ".";
    std::string text(path.data(), static_cast<std::size_t>(length));
    return text.substr(0, text.rfind('/'));
}

struct StartRequest {
    UnitOptions options;
    bool foreground = false;
};

// start's options; -1 when they are good, else the exit status.
int parseStartOptions(const std::vector<std::string>& arguments, StartRequest& start) {
    UnitOptions& options = start.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const bool hasValue = i + 1 < arguments.size();
        if (option == "--foreground") {
            start.foreground = true;
        } else if ((option == "--board1" || option == "--board2") && hasValue) {
            if (!parseBehaviour(arguments[++i], options.boards[option == "--board1" ? 0 : 1])) {
                std::fprintf(stderr, "glowsim: unknown board behaviour %s\n", arguments[i].c_str());
                printUsage();
                return 2;
            }
        } else if (option == "--variant" && hasValue) {
            if (!parseVariant(arguments[++i], options.variant)) {
                std::fprintf(stderr, "glowsim: bad variant %s\n", arguments[i].c_str());
                return 2;
            }
        } else if (option == "--boards-dir" && hasValue) {
            options.boardsDirectory = arguments[++i];
        } else if (option == "--log-kib" && hasValue) {
            if (!parseLogKib(arguments[++i], options.logKib)) {
                std::fprintf(stderr, "glowsim: bad log size %s (KiB, 1 to %zu)\n",
                             arguments[i].c_str(), kMaxLogKib);
                return 2;
            }
        } else {
            printUsage();
            return 2;
        }
    }
    return -1;
}

// Serves the unit in this process; the claim is given up once it is bound.
int serveInForeground(const UnitOptions& options, const std::string& directory, StartClaim& claim) {
    return runUnit(options, directory, [&](const std::string& error) {
        claim.release();
        if (error.empty())
            std::printf("glowsim: unit serving at %s\n", socketPath(directory).c_str());
        else
            std::fprintf(stderr, "glowsim: %s\n", error.c_str());
        std::fflush(stdout);
    });
}

// The forked unit: a session of its own, its output in the directory's output
// file, and nothing of its starter's but the readiness pipe's write end.
// Never returns.
[[noreturn]] void becomeDaemonUnit(const UnitOptions& options, const std::string& directory,
                                   StartClaim& claim, int readiness) {
    // The starter holds the start lock until the unit is bound; the unit
    // holds no copy of its own.
    claim.release();
    ::setsid();
    std::string error;
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = openOutputFile(directory, error);
    if (output < 0) {
        const std::string line = error + "\n";
        [[maybe_unused]] const ssize_t ignored = ::write(readiness, line.data(), line.size());
        ::_exit(1);
    }
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    // Whoever waits for the starter's output to end must not wait for the
    // unit as well.
    const int ready = ::fcntl(readiness, F_DUPFD_CLOEXEC, 3);
    ::dup2(ready, 3);
    ::close_range(4, ~0U, 0);
    const int status = runUnit(options, directory, [](const std::string& error) {
        const std::string line = error + "\n";
        [[maybe_unused]] const ssize_t ignored = ::write(3, line.data(), line.size());
        ::close(3);
    });
    std::fflush(nullptr);
    ::_exit(status);
}

// Forks the unit and waits until it serves or says why it cannot, holding
// the claim all the while.
int startDaemon(const UnitOptions& options, const std::string& directory, StartClaim& claim) {
    int readiness[2];
    if (::pipe2(readiness, O_CLOEXEC) != 0) {
        std::perror("glowsim: pipe");
        return 1;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("glowsim: fork");
        return 1;
    }
    if (child == 0) {
        ::close(readiness[0]);
        becomeDaemonUnit(options, directory, claim, readiness[1]);
    }
    ::close(readiness[1]);
    const std::string answer = readReadiness(readiness[0]);
    claim.release();
    if (answer != "\n") {
        std::fprintf(stderr, "glowsim: %s\n",
                     answer.empty() ? "the unit ended before it could serve" : answer.c_str());
        return 1;
    }
    std::printf("glowsim: unit started (pid %d), serving at %s\n", static_cast<int>(child),
                socketPath(directory).c_str());
    return 0;
}

int startCommand(const std::vector<std::string>& arguments) {
    StartRequest start;
    if (const int status = parseStartOptions(arguments, start); status >= 0) return status;
    const std::string directory = unitDirectory();
    StartClaim claim;
    if (!claimUnitDirectoryOrSay(directory, claim)) return 1;
    return start.foreground ? serveInForeground(start.options, directory, claim)
                            : startDaemon(start.options, directory, claim);
}

bool pidFilePresent(const std::string& directory) {
    struct stat info {};
    return ::lstat(pidPath(directory).c_str(), &info) == 0;
}

// Signals only the process that serves the unit's socket, whatever the pid
// file holds: a pid file can be stale, and its pid reused by another process.
int stopCommand() {
    const std::string directory = unitDirectory();
    pid_t filed = 0;
    const bool hasPidFile = readPidFile(directory, filed);
    pid_t unit = 0;
    std::string refusal;
    const UnitAnswer answer = queryUnitProcess(socketPath(directory), unit, &refusal);
    if (answer == UnitAnswer::Busy || answer == UnitAnswer::Untrusted) {
        reportNoAnswer(answer, directory, refusal);
        return 1;
    }
    if (answer == UnitAnswer::Absent) {
        if (hasPidFile) {
            std::fprintf(stderr,
                         "glowsim: no unit answers at %s; pid %ld in its pid file is not "
                         "signalled, and the pid file is removed\n",
                         socketPath(directory).c_str(), static_cast<long>(filed));
            ::unlink(pidPath(directory).c_str());
        } else {
            std::fprintf(stderr, "glowsim: no unit running at %s\n", directory.c_str());
        }
        return 1;
    }
    if (hasPidFile && filed != unit)
        std::fprintf(stderr, "glowsim: the pid file names pid %ld, but the unit is pid %ld\n",
                     static_cast<long>(filed), static_cast<long>(unit));
    if (::kill(unit, SIGTERM) != 0) {
        std::fprintf(stderr, "glowsim: cannot signal the unit (pid %ld): %s\n",
                     static_cast<long>(unit), std::strerror(errno));
        return 1;
    }
    // The unit closes its socket first and removes its pid file as the last
    // step of a clean stop.
    const auto deadline = std::chrono::steady_clock::now() + kStopPatience;
    while (unitRunning(directory) || pidFilePresent(directory)) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "glowsim: the unit (pid %ld) did not stop\n",
                         static_cast<long>(unit));
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::printf("glowsim: unit stopped\n");
    return 0;
}

// What goes before the interposer in LD_PRELOAD for program: the
// AddressSanitizer runtime it links, if any, which must come first. For a file
// that is no ELF program (a script), or when no program is named, what this
// build's own programs need.
std::string preloadPrefix(const std::string& program) {
    std::vector<std::string> needed;
    if (program.empty() || !neededLibraries(resolveProgram(program), needed))
        return GLOWSIM_PRELOAD_PREFIX;
    const std::string runtime = sanitizerRuntime(needed);
    return runtime.empty() ? "" : runtime + ":";
}

// What a program needs in its environment to reach the unit's device nodes.
std::string preloadValue(const std::string& program) {
    std::string preload = preloadPrefix(program) + ownDirectory() + "/libglowsim_preload.so";
    if (const char* existing = std::getenv("LD_PRELOAD"); existing != nullptr && *existing != '\0')
        preload += std::string(":") + existing;
    return preload;
}

int envCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() > 1) {
        printUsage();
        return 2;
    }
    std::printf("LD_PRELOAD=%s\nGLOWSIM_SOCKET=%s\n",
                preloadValue(arguments.empty() ? "" : arguments[0]).c_str(),
                socketPath(unitDirectory()).c_str());
    return 0;
}

int runCommand(std::vector<std::string> arguments) {
    if (!arguments.empty() && arguments.front() == "--") arguments.erase(arguments.begin());
    if (arguments.empty()) {
        printUsage();
        return 2;
    }
    std::string refusal;
    switch (unitAt(unitDirectory(), refusal)) {
        case UnitAnswer::Absent:
            return runWithPrivateUnit(UnitOptions{}, arguments, preloadValue(arguments.front()));
        case UnitAnswer::Untrusted:
            reportNoAnswer(UnitAnswer::Untrusted, unitDirectory(), refusal);
            return 1;
        case UnitAnswer::Answered:
        case UnitAnswer::Busy:
            break;
    }
    ::setenv("LD_PRELOAD", preloadValue(arguments.front()).c_str(), 1);
    ::setenv("GLOWSIM_SOCKET", socketPath(unitDirectory()).c_str(), 1);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::fprintf(stderr, "glowsim: cannot run %s: %s\n", argv[0], std::strerror(errno));
    return 127;
}

int logCommand() {
    std::string text;
    std::string refusal;
    if (const UnitAnswer answer = queryLog(socketPath(unitDirectory()), text, &refusal);
        answer != UnitAnswer::Answered) {
        reportNoAnswer(answer, unitDirectory(), refusal);
        return 1;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

int terminalColumns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 16) return size.ws_col;
    return 80;
}

int showCommand(const std::vector<std::string>& arguments) {
    std::vector<int> points;
    if (arguments.empty())
        points = {1, 2};
    else if (arguments.size() == 1 && (arguments[0] == "1" || arguments[0] == "2"))
        points = {arguments[0][0] - '0'};
    else {
        printUsage();
        return 2;
    }
    for (int point : points) {
        BoardSnapshot board;
        std::string refusal;
        if (const UnitAnswer answer =
                queryBoard(socketPath(unitDirectory()), point, board, &refusal);
            answer != UnitAnswer::Answered) {
            reportNoAnswer(answer, unitDirectory(), refusal);
            return 1;
        }
        std::printf("board %d: %llu image(s) received, last %zu bytes\n", point,
                    static_cast<unsigned long long>(board.imagesReceived), board.image.size());
        std::string art;
        if (boardBlockArt(board.image.data(), static_cast<int>(board.image.size()),
                          terminalColumns(), art) == kPictureOk)
            std::fwrite(art.data(), 1, art.size(), stdout);
    }
    return 0;
}

// The last image of one board, raw, on standard output.
int imageCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1 || (arguments[0] != "1" && arguments[0] != "2")) {
        printUsage();
        return 2;
    }
    BoardSnapshot board;
    std::string refusal;
    if (const UnitAnswer answer =
            queryBoard(socketPath(unitDirectory()), arguments[0][0] - '0', board, &refusal);
        answer != UnitAnswer::Answered) {
        reportNoAnswer(answer, unitDirectory(), refusal);
        return 1;
    }
    // A board that has taken nothing has no image, and no buffer to write.
    if (!board.image.empty()) std::fwrite(board.image.data(), 1, board.image.size(), stdout);
    return 0;
}

// The board behaviours, one a line, for scripts.
int behavioursCommand() {
    for (std::string_view name : behaviourNames())
        std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return 0;
}

}  // namespace

int runGlowsim(int argc, char** argv) {
    if (argc < 2) {
        printUsage();
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (command == "start") return startCommand(arguments);
    if (command == "stop" && arguments.empty()) return stopCommand();
    if (command == "run") return runCommand(arguments);
    if (command == "log" && arguments.empty()) return logCommand();
    if (command == "show") return showCommand(arguments);
    if (command == "image") return imageCommand(arguments);
    if (command == "env") return envCommand(arguments);
    if (command == "board") return boardCommand(arguments);
    if (command == "behaviours" && arguments.empty()) return behavioursCommand();
    if ((command == "--help" || command == "-h") && arguments.empty()) {
        printUsage(stdout);
        return 0;
    }
    printUsage();
    return 2;
}

}  // namespace glowsim
