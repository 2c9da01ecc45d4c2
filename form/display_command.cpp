#include "form/display_command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

constexpr char kDisplayCommandName[] = "glowsign";

DisplayOutcome waitForDisplayCommand(pid_t child) {
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) {
        return DisplayOutcome::Failed;
    }
    if (WIFSIGNALED(status)) {
        return DisplayOutcome::Killed;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return DisplayOutcome::Succeeded;
    }
    return DisplayOutcome::Failed;
}

}  // namespace

DisplayOutcome runDisplayCommand(const char* outputPoint, const char* text) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return DisplayOutcome::NotStarted;
    }
    if (posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return DisplayOutcome::NotStarted;
    }

    // posix_spawnp takes the argument vector as non-const; it does not change it.
    char* const argv[] = {const_cast<char*>(kDisplayCommandName), const_cast<char*>(outputPoint),
                          const_cast<char*>(text), nullptr};
    pid_t child = -1;
    const int spawnError =
        posix_spawnp(&child, kDisplayCommandName, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        return DisplayOutcome::NotStarted;
    }
    return waitForDisplayCommand(child);
}
