// The glowsim command line:
//
//   glowsim start [--board1 B] [--board2 B] [--variant V] [--boards-dir DIR] [--foreground]
//   glowsim stop
//   glowsim run [--] COMMAND [ARG...]
//   glowsim env          the environment `run` sets, as NAME=VALUE lines
//   glowsim log
//   glowsim show [1|2]   the boards' last images as block art
//   glowsim image 1|2    a board's last image, raw, on standard output
//
// runGlowsim returns the exit status; `run` replaces the process with COMMAND.
#pragma once

namespace glowsim {

int runGlowsim(int argc, char** argv);

}  // namespace glowsim
