#include "testing/run_program.h"

#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace {

void closeBoth(int fds[2]) {
    close(fds[0]);
    close(fds[1]);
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

// An unlinked file holding `bytes`, read from its start; -1 on failure.
int stdinFileWith(const std::string& bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return -1;
    const int fd = dup(fileno(file));
    std::fclose(file);
    if (fd < 0) return -1;
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args,
                      const RunOptions& options) {
    ProgramRun run;
    int stdinFd = -1;
    if (options.stdinBytes) {
        stdinFd = stdinFileWith(*options.stdinBytes);
        if (stdinFd < 0) return run;
    }
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) {
        if (stdinFd >= 0) close(stdinFd);
        return run;
    }
    if (pipe(errPipe) != 0) {
        closeBoth(outPipe);
        if (stdinFd >= 0) close(stdinFd);
        return run;
    }

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment = environmentFor(options);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (stdinFd >= 0) close(stdinFd);
        return run;
    }

    // Drain both pipes together so a child that fills one never blocks.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }

    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
        run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    if (stdinFd >= 0) {
        run.stdinConsumed = lseek(stdinFd, 0, SEEK_CUR);  // the child shared this file offset
        close(stdinFd);
    }
    return run;
}
