/*
 * A background thread moves the backend forward to the clock's current time, then waits one step
 * and repeats. Each advance holds the unit mutex. The destructor sets stopping_ under stopMutex_,
 * wakes the wait and joins the thread.
 */
#include "unit_clock.h"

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
        // The stop lock is released while the backend advances, so the destructor can set
        // stopping_ without waiting for a long advance to finish.
        stopLock.unlock();
        {
            std::lock_guard<std::mutex> unit(unitMutex_);
            backend_.advanceTo(clock_.nowNs());
        }
        stopLock.lock();
        stopSignal_.wait_for(stopLock, step_, [this] { return stopping_; });
    }
}
