// The whole simulated unit in one object: the driver's own code loaded through
// the host platform layer, the two simulated UARTs and the GPIO unit at the
// board variant's addresses, and an indicator board on each UART's line, fed
// at the line speed the driver programs.
//
//   SimulatedUnit::load(options, error)   loads the module (variant register,
//                                         GPIO set-up, kernel log captured);
//                                         null with a reason when it fails
//   unload()                              the module's unload sequence
//
// As a DeviceBackend it is the unit's device nodes; as a UnitObservation it
// shows the kernel log and the boards. Not thread-safe: the caller holds the
// unit's mutex around every call.
#pragma once

#include "device_backend.h"
#include "unit_observation.h"
#include "unit_options.h"

#include <memory>
#include <string>

class SimulatedUnit : public DeviceBackend, public UnitObservation {
public:
    static std::unique_ptr<SimulatedUnit> load(const UnitOptions& options, std::string& error);
    virtual void unload() = 0;
};
