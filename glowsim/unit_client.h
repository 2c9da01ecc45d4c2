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
// reply); nobody listens at socket; or what is there is not this user's own
// unit (unit_connection.h), which is never asked, with the reason in
// *refusal when given. A busy unit is a running unit: it must not be taken
// for none.
#pragma once

#include <sys/types.h>

#include <string>

#include "glowsim/unit_observation.h"

namespace glowsim {

enum class UnitAnswer { Answered, Busy, Absent, Untrusted };

UnitAnswer queryLog(const std::string& socket, std::string& text, std::string* refusal = nullptr);
UnitAnswer queryBoard(const std::string& socket, int point, BoardSnapshot& board,
                      std::string* refusal = nullptr);
UnitAnswer queryUnitProcess(const std::string& socket, pid_t& pid, std::string* refusal = nullptr);

}  // namespace glowsim
