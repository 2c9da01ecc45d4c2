// Something on the unit's virtual clock besides the UARTs: a peer on a
// serial line (an indicator board, a test's far end) that acts at times of
// its own.
//
//   nextEventTime()  when it next wants to act (kNoEvent when it waits)
//   advanceTo(ns)    acts on everything due at or before ns
#pragma once

#include <cstdint>

namespace sim {

class TimedDevice {
  public:
    virtual ~TimedDevice() = default;
    virtual std::uint64_t nextEventTime() const = 0;
    virtual void advanceTo(std::uint64_t nowNs) = 0;
};

}  // namespace sim
