#include "form/display_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr char kDisplayCommandName[] = "glowsign";

// What the child ends with when the display command cannot be run (the
// shell's status for a command not found). The display command itself
// ends with 0 or 1 only, so this status means it never started.
constexpr int kNotStartedStatus = 127;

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
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotStartedStatus) {
        return DisplayOutcome::NotStarted;
    }
    return DisplayOutcome::Failed;
}

// The child's lines go where the handler's standard error goes. A web server
// may run the handler with standard error closed: the child then gets
// /dev/null there instead (its lines are only diagnostics), rather than
// failing to start. Runs in the vforked child: system calls only.
bool sendOutputToStandardError() {
    if (dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) {
        return true;
    }
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0) {
        return false;
    }
    return dup2(null, STDOUT_FILENO) >= 0 && dup2(null, STDERR_FILENO) >= 0;
}

}  // namespace

DisplayOutcome runDisplayCommand(const char* outputPoint, const char* text) {
    // execvp takes the argument vector as non-const; it does not change it.
    char* const argv[] = {const_cast<char*>(kDisplayCommandName), const_cast<char*>(outputPoint),
                          const_cast<char*>(text), nullptr};
    // vfork rather than fork: copying the form handler's page tables for a
    // child that execs at once costs a fifth of a request here. The unit's
    // Linux 2.4.0 has no vfork, so there the unit build's vfork is a fork.
    // Until it execs, the child shares the parent's memory: it only moves a
    // descriptor, execs, or ends with _exit (never exit: the reply's
    // unwritten buffer belongs to the parent).
    const pid_t child = vfork();
    if (child < 0) {
        return DisplayOutcome::NotStarted;
    }
    if (child == 0) {
        if (!sendOutputToStandardError()) {
            _exit(kNotStartedStatus);
        }
        execvp(kDisplayCommandName, argv);
        _exit(kNotStartedStatus);
    }
    return waitForDisplayCommand(child);
}
