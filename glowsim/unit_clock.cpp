/*
 * Keeps the backend's time moving on its own thread. Each pass holds the unit mutex while it
 * advances the backend and reads the next event. It then sleeps outside that mutex until the
 * event, at least step and otherwise at most kIdleStep. The destructor sets stopping_ under
 * stopMutex_ and notifies, which wakes a sleeping pass at once, then joins.
 */
#include "glowsim/unit_clock.h"

#include <algorithm>

namespace glowsim {

SimulationThread::SimulationThread(DeviceBackend& backend, std::mutex& unitMutex,
                                   const UnitClock& clock, std::chrono::microseconds step)
    : backend_(backend), unitMutex_(unitMutex), clock_(clock), step_(step), thread_([this] {
          run();
      }) {}

SimulationThread::~SimulationThread() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    thread_.join();
}

void SimulationThread::run() {
    std::unique_lock<std::mutex> stopLock(stopMutex_);
    while (!stopping_) {
        // The stop mutex is released while the unit mutex is held, so the destructor never waits
        // for a pass to finish.
        stopLock.unlock();
        std::uint64_t next;
        {
            std::lock_guard<std::mutex> unit(unitMutex_);
            backend_.advanceTo(clock_.nowNs());
            next = backend_.nextEventNs();
        }
        const std::uint64_t now = clock_.nowNs();
        // Sleep until the hardware's next event, at least one step and at most
        // one idle step.
        const auto idleNs = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(kIdleStep).count());
        std::uint64_t waitNs = idleNs;
        // With a 1 ms step, an event 3 ms away gives a 3 ms wait, an overdue event gives one step,
        // and no event gives 20 ms.
        if (next != sim::kNoEvent) waitNs = next <= now ? 0 : std::min(next - now, idleNs);
        const auto wait = std::max<std::chrono::nanoseconds>(
            step_, std::chrono::nanoseconds(static_cast<std::int64_t>(waitNs)));
        stopLock.lock();
        stopSignal_.wait_for(stopLock, wait, [this] { return stopping_; });
    }
}

}  // namespace glowsim
