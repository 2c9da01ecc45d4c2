// What every server of a unit directory does, the simulated unit's and the
// board-on-a-terminal's alike: serves the device nodes and observation
// queries at the directory's socket, publishes the boards' pictures, writes
// the pid file, and on SIGTERM, SIGINT or SIGHUP stops serving and removes
// the pid file.
//
//   blockStopSignals()   blocks the three signals in the calling thread;
//                        call it before any thread starts, so that every
//                        thread inherits the mask and only the wait below
//                        takes them
//   serveUntilSignalled(unit, options, directory, ready)
//                        ready(error) is called once: empty when the unit
//                        serves (socket bound, pid file written), else the
//                        reason it cannot. Returns when a stop signal came
//                        (0) or at once when it cannot serve (1). The unit's
//                        own threads start before and stop after it.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "glowsim/device_backend.h"
#include "glowsim/unit_clock.h"
#include "glowsim/unit_observation.h"
#include "glowsim/unit_options.h"

namespace glowsim {

struct ServedUnit {
    DeviceBackend& devices;
    UnitObservation& observation;
    std::mutex& unitMutex;
    const UnitClock& clock;
};

void blockStopSignals();
int serveUntilSignalled(const ServedUnit& unit, const UnitOptions& options,
                        const std::string& directory,
                        const std::function<void(const std::string& error)>& ready);

}  // namespace glowsim
