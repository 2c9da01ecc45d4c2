#include "testing/run_program.h"

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

extern char** environ;

namespace {

// A descriptor closed when its owner goes; -1 holds none.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

struct Pipe {
    OwnedFd readEnd;
    OwnedFd writeEnd;
};

// A new pipe; both ends empty on failure.
Pipe openPipe() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    return {OwnedFd(fds[0]), OwnedFd(fds[1])};
}

std::string nameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The child's environment: the inherited entries not named in `env`, then `env`.
std::vector<std::string> environmentFor(const RunOptions& options) {
    std::vector<std::string> result;
    if (options.inheritEnv) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            bool replaced = false;
            for (const std::string& own : options.env)
                replaced = replaced || nameOf(own) == nameOf(text);
            if (!replaced) result.push_back(text);
        }
    }
    result.insert(result.end(), options.env.begin(), options.env.end());
    return result;
}

// Pointers into `strings` ending in a null, as exec wants them; valid while
// `strings` is.
std::vector<char*> nullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// An unlinked file holding `bytes`, read from its start; empty on failure.
OwnedFd stdinFileWith(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return {};
    OwnedFd fd(dup(fileno(file)));
    std::fclose(file);
    if (!fd) return {};
    if (write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd.get(), 0, SEEK_SET) != 0) {
        return {};
    }
    return fd;
}

// The descriptors the child starts with besides the inherited ones.
struct ChildStdio {
    int stdinFd;  // -1: the caller's standard input
    int stdoutFd;
    int stderrFd;  // -1: no descriptor 2
};

// Starts path with args; the child's pid, or -1 when it could not be started.
// `closeInChild`: descriptors of the caller the child must not keep.
pid_t spawnChild(const std::string& path, const std::vector<std::string>& args,
                 const RunOptions& options, const ChildStdio& stdio,
                 const std::vector<int>& closeInChild) {
    std::vector<std::string> argvStrings{path};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<std::string> environment = environmentFor(options);
    std::vector<char*> argv = nullTerminated(argvStrings);
    std::vector<char*> envp = nullTerminated(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdio.stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdio.stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdio.stdoutFd, STDOUT_FILENO);
    if (stdio.stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdio.stderrFd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    }
    for (int fd : closeInChild) posix_spawn_file_actions_addclose(&actions, fd);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Reads both pipes together until each reaches its end, so a child that fills
// one never blocks. A signal caught meanwhile interrupts poll or read (EINTR)
// and is retried: it ends nothing.
void drainPipes(OwnedFd outRead, OwnedFd errRead, std::string& out, std::string& err) {
    OwnedFd* ends[2] = {&outRead, &errRead};
    std::string* sinks[2] = {&out, &err};
    pollfd fds[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                ends[i]->reset();
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

// Waits for the child and records its exit status and processor time.
void reapChild(pid_t pid, ProgramRun& run) {
    int status = 0;
    rusage usage{};
    pid_t reaped;
    do {
        reaped = wait4(pid, &status, 0, &usage);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != pid) return;
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
    ProgramRun run;
    OwnedFd stdinFile;
    if (options.stdinBytes) {
        stdinFile = stdinFileWith(*options.stdinBytes);
        if (!stdinFile) return run;
    }
    Pipe out = openPipe();
    Pipe err = openPipe();
    if (!out.readEnd || !err.readEnd) return run;

    const ChildStdio stdio{stdinFile.get(), out.writeEnd.get(),
                           options.closeStderr ? -1 : err.writeEnd.get()};
    const pid_t pid =
        spawnChild(path, args, options, stdio,
                   {out.readEnd.get(), out.writeEnd.get(), err.readEnd.get(), err.writeEnd.get()});
    // The child holds its own write ends; ours must go for the reads to end.
    out.writeEnd.reset();
    err.writeEnd.reset();
    if (pid < 0) return run;

    drainPipes(std::move(out.readEnd), std::move(err.readEnd), run.out, run.err);
    reapChild(pid, run);
    if (stdinFile) run.stdinConsumed = lseek(stdinFile.get(), 0, SEEK_CUR);  // shared offset
    return run;
}
