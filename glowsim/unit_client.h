// Queries to a running simulated unit, for the glowsim subcommands.
//
//   queryLog(socket, text)            the unit's kernel log and board events
//   queryBoard(socket, point, board)  board 1 or 2's last image and counters
//
// Both return false when no unit answers at socket.
#pragma once

#include <string>

#include "glowsim/unit_observation.h"

namespace glowsim {

bool queryLog(const std::string& socket, std::string& text);
bool queryBoard(const std::string& socket, int point, BoardSnapshot& board);

}  // namespace glowsim
