// The simulated unit: the auxuart module's own code on the host kernel
// (driver/host/host_kernel.h) against the unit's simulated hardware
// (sim/unit_hardware.h), in virtual time. This is where the two meet: the
// hardware is the kernel's machine, and the unit's interrupt wiring lives
// here, GPIO line n raising interrupt 40 + n (line 14 -> irq 54 for
// channel 0, line 15 -> irq 55 for channel 1), as on the unit's VR4181.
//
//   SimulatedUnit(variant)   the hardware with board variant register
//                            `variant` under a fresh host kernel; every
//                            kernel operation (module load, file operations,
//                            time, checks, faults) is the host kernel's
//   hardware()               the UARTs, the GPIO unit and the address map,
//                            for wiring line peers and for inspection
//   channel(n)               the module's channel record n, for inspection
//
// The host kernel is told the module's data (the channel table, restored at
// every load) and its major.
//
// Only one may exist at a time, as for the host kernel.
#pragma once

#include <cstdint>
#include <optional>

#include "driver/auxuart.h"
#include "driver/host/host_kernel.h"
#include "driver/host/machine_port.h"
#include "sim/unit_hardware.h"

namespace glowsim {

// The unit's hardware as the host kernel's machine.
class UnitMachine : public host::MachinePort {
  public:
    static constexpr unsigned kIrqOfGpioLine0 = 40;

    explicit UnitMachine(std::uint16_t variant) : hardware_(variant) {}

    std::optional<std::uint16_t> read16(std::uint64_t address) override {
        return hardware_.read16(address);
    }
    bool write16(std::uint64_t address, std::uint16_t value) override {
        return hardware_.write16(address, value);
    }
    std::uint64_t pendingInterrupts() override;
    std::uint64_t now() const override { return hardware_.now(); }
    std::uint64_t nextEventTime() const override { return hardware_.nextEventTime(); }
    void advanceTo(std::uint64_t nowNs) override { hardware_.advanceTo(nowNs); }

    sim::UnitHardware& hardware() { return hardware_; }
    const sim::UnitHardware& hardware() const { return hardware_; }

  private:
    sim::UnitHardware hardware_;
};

// The machine is a base rather than a member so that it exists before the
// kernel that is given it.
class SimulatedUnit : private UnitMachine, public host::HostKernel {
  public:
    explicit SimulatedUnit(std::uint16_t variant = 0x8000)
        : UnitMachine(variant),
          host::HostKernel(static_cast<UnitMachine&>(*this),
                           host::HostModule{"auxuart", xuart, sizeof xuart, XUART_MAJOR}) {}

    xuart_channel& channel(unsigned index) { return xuart[index]; }

    using host::HostKernel::advanceTo;
    using host::HostKernel::now;
    using UnitMachine::hardware;
};

}  // namespace glowsim
