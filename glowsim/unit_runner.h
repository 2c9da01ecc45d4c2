// Runs a simulated unit until SIGTERM, SIGINT or SIGHUP: loads the unit,
// serves its device nodes at the directory's socket, keeps its hardware in
// step with the wall clock, publishes the boards' pictures, and on the signal
// stops serving, unloads the unit and removes its socket and pid file.
//
//   runUnit(options, directory, ready)   ready(error) is called once: with an
//                                        empty string when the unit serves,
//                                        with the reason when it cannot start.
//                                        Returns the exit status, 0 or 1.
//   readReadiness(fd)                    for a starter whose child runs the
//                                        unit and writes ready's error and a
//                                        newline to the pipe read end fd:
//                                        reads to the end and closes fd.
//                                        Returns "\n" when the unit serves,
//                                        else the reason without its newline
//                                        (empty when it ended saying nothing).
#pragma once

#include <functional>
#include <string>

#include "glowsim/unit_options.h"

namespace glowsim {

int runUnit(const UnitOptions& options, const std::string& directory,
            const std::function<void(const std::string& error)>& ready);
std::string readReadiness(int fd);

}  // namespace glowsim
