#include "form/display_command.h"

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

// Hands everything the child writes to `lines` until the child's end of the
// pipe closes (it exits). Reading as it comes, so a child with more to say
// than the pipe holds never blocks.
void passLinesOn(int readEnd, const DisplayLinesTaker& lines) {
    char piece[kDisplayLinesPiece];
    for (;;) {
        const ssize_t count = read(readEnd, piece, sizeof piece);
        if (count > 0) {
            if (lines.take != nullptr) lines.take(lines.context, piece, count);
        } else if (count == 0 || errno != EINTR) {
            return;
        }
    }
}

}  // namespace

DisplayOutcome runDisplayCommand(const char* outputPoint, const char* text,
                                 const DisplayLinesTaker& lines) {
    // execvp takes the argument vector as non-const; it does not change it.
    char* const argv[] = {const_cast<char*>(kDisplayCommandName), const_cast<char*>(outputPoint),
                          const_cast<char*>(text), nullptr};
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return DisplayOutcome::NotStarted;
    }
    const int readEnd = pipeEnds[0];
    const int writeEnd = pipeEnds[1];
    // vfork rather than fork: copying the form handler's page tables for a
    // child that execs at once costs a fifth of a request here. The unit's
    // Linux 2.4.0 has no vfork, so there the unit build's vfork is a fork.
    // Until it execs, the child shares the parent's memory: it only moves a
    // descriptor, execs, or ends with _exit (never exit: the reply's
    // unwritten buffer belongs to the parent).
    const pid_t child = vfork();
    if (child < 0) {
        close(readEnd);
        close(writeEnd);
        return DisplayOutcome::NotStarted;
    }
    if (child == 0) {
        // With standard output closed the pipe may already sit on it.
        if (writeEnd != STDOUT_FILENO) {
            if (dup2(writeEnd, STDOUT_FILENO) < 0) _exit(kNotStartedStatus);
            close(writeEnd);
        }
        if (readEnd != STDOUT_FILENO) close(readEnd);
        execvp(kDisplayCommandName, argv);
        _exit(kNotStartedStatus);
    }
    close(writeEnd);
    passLinesOn(readEnd, lines);
    close(readEnd);
    return waitForDisplayCommand(child);
}
