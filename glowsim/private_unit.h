// `glowsim run` when no unit is running: a private unit for one command's
// life, in the way fakeroot gives one command its own faked root.
//
//   runWithPrivateUnit(options, command, preload)
//       starts a unit in a fresh temporary directory (in its own process
//       group, so a Ctrl-C at the terminal reaches only the command), runs
//       command with LD_PRELOAD=preload and GLOWSIM_SOCKET at that unit,
//       waits for it, stops the unit and removes the directory. SIGTERM and
//       SIGHUP are passed on to the command. Returns the command's exit
//       status (128 + the signal when a signal ended it), 127 when it could
//       not be started, 1 when the unit could not be.
#pragma once

#include <string>
#include <vector>

#include "glowsim/unit_options.h"

namespace glowsim {

int runWithPrivateUnit(const UnitOptions& options, std::vector<std::string> command,
                       const std::string& preload);

}  // namespace glowsim
