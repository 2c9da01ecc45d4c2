/*
 * Reports the GPIO unit's pending lines as interrupt bits, line n at bit 40 + n.
 */
#include "glowsim/simulated_unit.h"

namespace glowsim {

std::uint64_t UnitMachine::pendingInterrupts() {
    hardware_.syncInterruptLines();
    return static_cast<std::uint64_t>(hardware_.gpio().pendingLines()) << kIrqOfGpioLine0;
}

}  // namespace glowsim
