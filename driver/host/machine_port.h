// The machine under the host kernel: what the kernel stand-in needs of the
// hardware, and all it knows of it. The composition that owns the hardware
// (glowsim/simulated_unit.h) implements it; this folder depends on nothing
// behind it.
//
//   read16(addr)             16-bit read at an absolute uncached address;
//                            nullopt when nothing answers there
//   write16(addr, value)     16-bit write; false when nothing answers there
//   pendingInterrupts()      bit n set while interrupt number n is asserted at
//                            the interrupt controller (numbers 0..63)
//   now()                    the machine's time in nanoseconds
//   nextEventTime()          when the hardware next changes by itself;
//                            UINT64_MAX when nothing is under way
//   advanceTo(ns)            runs the hardware up to ns (never backwards);
//                            the caller steps through nextEventTime() when it
//                            must see every state in between
#pragma once

#include <cstdint>
#include <optional>

namespace host {

class MachinePort {
  public:
    virtual ~MachinePort() = default;
    virtual std::optional<std::uint16_t> read16(std::uint64_t address) = 0;
    virtual bool write16(std::uint64_t address, std::uint16_t value) = 0;
    virtual std::uint64_t pendingInterrupts() = 0;
    virtual std::uint64_t now() const = 0;
    virtual std::uint64_t nextEventTime() const = 0;
    virtual void advanceTo(std::uint64_t nowNs) = 0;
};

}  // namespace host
