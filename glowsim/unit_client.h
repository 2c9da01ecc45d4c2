// Queries to a running simulated unit, for the glowsim subcommands.
//
//   queryLog(socket, text)            the unit's kernel log and board events
//   queryBoard(socket, point, board)  board 1 or 2's last image and counters
//   queryUnitProcess(socket, pid)     the pid of the unit serving at socket:
//                                     the process of this user that listens
//                                     there and answers a query
//
// All return false when no unit answers at socket.
#pragma once

#include <sys/types.h>

#include <string>

#include "glowsim/unit_observation.h"

namespace glowsim {

bool queryLog(const std::string& socket, std::string& text);
bool queryBoard(const std::string& socket, int point, BoardSnapshot& board);
bool queryUnitProcess(const std::string& socket, pid_t& pid);

}  // namespace glowsim
