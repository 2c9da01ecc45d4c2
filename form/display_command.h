// Starting the display command `glowsign` and judging how it ended.
#pragma once

#include <cstddef>

enum class DisplayOutcome {
    NotStarted,  // not found along PATH, or could not be run
    Succeeded,   // ended normally with exit status 0
    Failed,      // ended normally with another exit status
    Killed,      // ended by a signal
};

// Takes the display command's standard output as it arrives, in pieces of at
// most kDisplayLinesPiece bytes, in order; `context` is the taker's own state.
struct DisplayLinesTaker {
    void (*take)(void* context, const char* bytes, std::size_t size) = nullptr;
    void* context = nullptr;
};

inline constexpr std::size_t kDisplayLinesPiece = 4096;

// Starts `glowsign`, found by name along PATH, with exactly the two arguments
// `outputPoint` ("1" or "2") and `text`, without a command interpreter, and
// waits for it. A child that cannot run it ends with status 127, which is
// reported as NotStarted. The child inherits the environment, standard input
// and standard error; its standard output is a pipe whose bytes go to `lines`
// (its progress lines carry the text unescaped: the taker decides where they
// may go). When no pipe can be made, the command is not started.
DisplayOutcome runDisplayCommand(const char* outputPoint, const char* text,
                                 const DisplayLinesTaker& lines);
