// The one way every client reaches a simulated unit: the interposer in the
// programs, glowsim's own commands and the private unit's programs. A unit's
// socket is trusted only when the directory holding it is this user's own and
// private, and the process listening there runs as this user; otherwise
// another local user could stand in for the unit, take the frames meant for a
// board and answer "done". Both checks run before a byte is sent.
//
//   checkUnitDirectory(d, error)   true when d is a directory itself (not a
//                                  symlink), owned by this user and closed to
//                                  group and others; false with the reason
//   connectToUnit(socket, flags, fd, refusal)
//                                  checks the socket's directory, connects
//                                  (flags: SOCK_CLOEXEC or 0), checks the
//                                  listener's credentials (SO_PEERCRED).
//                                  Connected with the descriptor in fd;
//                                  Absent when there is no directory or
//                                  nobody listens; Untrusted with the reason
//                                  in refusal, nothing sent and fd closed
//   listenerIsUser(fd, uid, refusal)
//                                  whether the process listening at the far
//                                  end of the connected fd runs as uid
//   boundExchanges(fd, seconds)    every later send and receive on fd fails
//                                  (EAGAIN) after waiting that long
#pragma once

#include <sys/types.h>

#include <string>

namespace glowsim {

enum class UnitReach { Connected, Absent, Untrusted };

bool checkUnitDirectory(const std::string& directory, std::string& error);
UnitReach connectToUnit(const std::string& socket, int flags, int& fd, std::string& refusal);
bool listenerIsUser(int fd, uid_t uid, std::string& refusal);
void boundExchanges(int fd, int seconds);

}  // namespace glowsim
