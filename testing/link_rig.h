// The display command's link on the simulated unit, with the fault-injecting
// and recording binding over it, bound to the device seam: what the display's
// link tests start from.
//
//   LinkRig rig;
//   rig.unit     the module on the simulated unit: boards, scripted bytes,
//                the line's record, the clock (simulated_unit_device.h)
//   rig.device   faults and the record of the display command's calls
//                (fault_injecting_device.h); the seam calls go through it
#pragma once

#include "testing/device_binding.h"
#include "testing/fault_injecting_device.h"
#include "testing/simulated_unit_device.h"

namespace devicetest {

struct LinkRig {
    SimulatedUnitDevice unit;
    FaultInjectingDevice device{unit};
    BoundDevice seam{device};
};

}  // namespace devicetest
