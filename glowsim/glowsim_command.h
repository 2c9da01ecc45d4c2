// The glowsim command line:
//
//   glowsim start [--board1 B] [--board2 B] [--variant V] [--boards-dir DIR] [--foreground]
//   glowsim stop
//   glowsim run [--] COMMAND [ARG...]   (with no unit running: a private one
//                                        for the command's life, private_unit.h)
//   glowsim env [COMMAND]  the environment `run` sets (for COMMAND), as
//                          NAME=VALUE lines
//
// `run` puts before the interposer only the AddressSanitizer runtime COMMAND
// itself links (gcc's libasan.so.N, dynamic), and none for a program built
// with clang's (static); for a script, or `env` without COMMAND, it puts what
// this build's own programs need (gcc's runtime in the sanitizer build). A
// script that starts a program built otherwise takes that program's
// environment from `glowsim env PROGRAM`.
//   glowsim log
//   glowsim show [1|2]   the boards' last images as block art
//   glowsim image 1|2    a board's last image, raw, on standard output
//
// runGlowsim returns the exit status; `run` replaces the process with COMMAND
// when a unit is running.
#pragma once

namespace glowsim {

int runGlowsim(int argc, char** argv);

}  // namespace glowsim
