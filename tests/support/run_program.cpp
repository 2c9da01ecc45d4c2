/*
 * Starts the program at path straight through posix_spawn, with its standard output and standard
 * error sent into two pipes. It reads both pipes until each reaches end of file, then reaps the
 * child and records its exit code. If a pipe cannot be made or the spawn fails, the default
 * ProgramRun comes back, with exitStatus -1 and empty output.
 */
#include "run_program.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

void closeBoth(int fds[2]) {
    close(fds[0]);
    close(fds[1]);
}

}  // namespace

ProgramRun runProgram(const std::string& path, const std::vector<std::string>& args) {
    ProgramRun run;
    int outPipe[2];
    int errPipe[2];
    // If this first pipe fails, nothing is open yet, so there is nothing to close.
    if (pipe(outPipe) != 0) {
        return run;
    }
    if (pipe(errPipe) != 0) {
        closeBoth(outPipe);
        return run;
    }

    std::vector<char*> argv;
    // argv[0] is the path itself. The const_casts only fit posix_spawn's char* const[] parameter.
    // The strings belong to path and args, which outlive the spawn.
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the write ends become fds 1 and 2. The read ends are closed there, so the child
    // holds no reader of its own pipes.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends here. While it still held a writer, read would never
    // return 0 and the drain loop would not end.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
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
            // A descriptor set to -1 is skipped here, and poll ignores it too. A hang-up without
            // data shows in revents and leads to a read of 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            // A read of 0 (end of file) or an error retires that pipe. Data already appended to
            // its sink is kept.
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Closes whichever pipe is still open after poll failed and the loop broke early.
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            close(fd.fd);
        }
    }

    int status = 0;
    // exitStatus stays -1 if waitpid fails or the child ended by a signal.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    }
    return run;
}
