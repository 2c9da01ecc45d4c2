// Starting the display command `glowsign` and judging how it ended.
#pragma once

enum class DisplayOutcome {
    NotStarted,  // not found along PATH, or could not be run
    Succeeded,   // ended normally with exit status 0
    Failed,      // ended normally with another exit status
    Killed,      // ended by a signal
};

// Starts `glowsign`, found by name along PATH, with exactly the two arguments
// `outputPoint` ("1" or "2") and `text`, without a command interpreter, and
// waits for it. A child that cannot run it ends with status 127, which is
// reported as NotStarted. The child inherits the environment, standard input and
// standard error; its standard output goes to standard error, so that its
// progress lines (which carry the text unescaped) never join the reply page.
// When this process has no standard error, the child gets /dev/null there.
DisplayOutcome runDisplayCommand(const char* outputPoint, const char* text);
