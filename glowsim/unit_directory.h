// Where a simulated unit keeps its socket, pid file and output: the directory
// named by GLOWSIM_DIR, else $XDG_RUNTIME_DIR/glowsim, else /tmp/glowsim-UID.
// Never under /dev.
//
// The directory is private to its user, as ssh-agent's and tmux's socket
// folders are: whoever can write into it can plant a socket, a pid or a
// symlink the unit or `glowsim stop` would trust.
//
//   unitDirectory()          that directory (not created)
//   prepareUnitDirectory(d, error)
//                            creates d (mode 0700) if missing, then accepts it
//                            only if it is a directory itself (not a symlink),
//                            owned by this user, and closed to group and
//                            others; false with the reason in error
//   writePidFile(d, error)   replaces d's pid file with a new one (mode 0600)
//                            holding this process's pid; never through a symlink
//   openOutputFile(d, error) d's output file for appending (mode 0600 when
//                            created); -1 with the reason in error when it is
//                            a symlink or not this user's regular file
//   readPidFile(d, pid)      the pid the pid file holds, read without
//                            following a symlink; false when there is none
//   socketPath(d), pidPath(d), outputPath(d)   the files inside it
#pragma once

#include <sys/types.h>

#include <string>

namespace glowsim {

std::string unitDirectory();
bool prepareUnitDirectory(const std::string& directory, std::string& error);
bool writePidFile(const std::string& directory, std::string& error);
int openOutputFile(const std::string& directory, std::string& error);
bool readPidFile(const std::string& directory, pid_t& pid);
std::string socketPath(const std::string& directory);
std::string pidPath(const std::string& directory);
std::string outputPath(const std::string& directory);

}  // namespace glowsim
