// Where a simulated unit keeps its socket and pid file: the directory named by
// GLOWSIM_DIR, else $XDG_RUNTIME_DIR/glowsim, else /tmp/glowsim-UID. Never
// under /dev.
//
//   unitDirectory()          that directory (not created)
//   ensureUnitDirectory(d)   creates it (mode 0700) if missing; false on failure
//   socketPath(d), pidPath(d), outputPath(d)   the files inside it
#pragma once

#include <string>

namespace glowsim {

std::string unitDirectory();
bool ensureUnitDirectory(const std::string& directory);
std::string socketPath(const std::string& directory);
std::string pidPath(const std::string& directory);
std::string outputPath(const std::string& directory);

}  // namespace glowsim
