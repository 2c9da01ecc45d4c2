// Something on the unit's virtual clock that acts at times of its own: a
// UART, a peer on a serial line (an indicator board, a test's far end). The
// clock of sim/ counts nanoseconds from the unit's start.
//
//   nextEventTime()  when it next wants to act (kNoEvent when it waits)
//   advanceTo(ns)    acts on everything due at or before ns; never goes back
#pragma once

#include <cstdint>
#include <limits>

namespace sim {

inline constexpr std::uint64_t kNoEvent = std::numeric_limits<std::uint64_t>::max();

class TimedDevice {
  public:
    virtual ~TimedDevice() = default;
    virtual std::uint64_t nextEventTime() const = 0;
    virtual void advanceTo(std::uint64_t nowNs) = 0;
};

}  // namespace sim
