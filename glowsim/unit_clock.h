// The simulated unit's time: nanoseconds of wall clock since the unit started,
// and the thread that keeps the simulated hardware caught up with it.
//
//   UnitClock::nowNs()            monotonic nanoseconds since construction
//   SimulationThread(backend, unitMutex, clock, step)
//                                 takes the mutex and advances the backend to
//                                 the clock every `step` while the hardware has
//                                 something going on, and only every
//                                 kIdleStep while it is idle; stops when
//                                 destroyed
//
// Every client request advances the backend itself before it is served, and
// the models keep exact time when advanced in one go, so a longer idle step
// changes nothing a client sees: it only saves the idle unit's CPU time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "glowsim/device_backend.h"

namespace glowsim {

class UnitClock {
  public:
    UnitClock() : start_(std::chrono::steady_clock::now()) {}
    std::uint64_t nowNs() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::steady_clock::now() - start_)
                                              .count());
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

class SimulationThread {
  public:
    SimulationThread(DeviceBackend& backend, std::mutex& unitMutex, const UnitClock& clock,
                     std::chrono::microseconds step);
    ~SimulationThread();
    SimulationThread(const SimulationThread&) = delete;
    SimulationThread& operator=(const SimulationThread&) = delete;

    static constexpr std::chrono::milliseconds kIdleStep{20};

  private:
    void run();

    DeviceBackend& backend_;
    std::mutex& unitMutex_;
    const UnitClock& clock_;
    std::chrono::microseconds step_;
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace glowsim
