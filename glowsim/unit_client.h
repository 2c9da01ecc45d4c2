// Queries to a running simulated unit, for the glowsim subcommands.
//
//   queryLog(socket, text)            the unit's kernel log and board events
//   queryBoard(socket, point, board)  board 1 or 2's last image and counters
//   queryUnitProcess(socket, pid)     the pid of the unit serving at socket:
//                                     the process of this user that listens
//                                     there and answers in the unit's
//                                     protocol, even with a refusal
//
// Each says how the unit took the query: it answered; it is there but busy
// (it refused, as it does a client over its limit, or closed before its
// reply); or nobody listens at socket. A busy unit is a running unit: it
// must not be taken for none.
#pragma once

#include <sys/types.h>

#include <string>

#include "glowsim/unit_observation.h"

namespace glowsim {

enum class UnitAnswer { Answered, Busy, Absent };

UnitAnswer queryLog(const std::string& socket, std::string& text);
UnitAnswer queryBoard(const std::string& socket, int point, BoardSnapshot& board);
UnitAnswer queryUnitProcess(const std::string& socket, pid_t& pid);

}  // namespace glowsim
