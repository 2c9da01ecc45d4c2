// glowsim board --pty [--behaviour B] [--boards-dir DIR]: one indicator board
// on a pseudo-terminal, for talking to the board model without hardware and
// without the unit's driver (a terminal device, as a USB-serial adapter is).
//
//   boardCommand(arguments)   the arguments after "board". Prints the
//       terminal's slave path as its first line, publishes the board as board
//       1 the way a unit publishes its boards (pictures in DIR, and the unit
//       directory's socket for glowsim show, log and image; the unit's device
//       nodes are not served), and runs until SIGTERM, SIGINT, SIGHUP or
//       glowsim stop. Returns the exit status: 0 after a clean stop, 1 when it
//       cannot start, 2 for bad arguments.
#pragma once

#include <string>
#include <vector>

namespace glowsim {

int boardCommand(const std::vector<std::string>& arguments);

}  // namespace glowsim
