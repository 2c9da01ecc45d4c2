// A binding of the device seam that wraps another (device_binding.h), as
// LevelDB's fault-injecting Env wraps a real Env: it forwards every call,
// records what the display command asked for, and makes the faults a real
// device shows only rarely, each kept to the seam's contract (-1 with errno,
// or a write that takes less).
//
//   FaultInjectingDevice device(target)
//   device.failOpens(first[, count])         open: -1, ENOENT (no node)
//   device.failSetSpeed(first[, count])      set-speed request: -1, EFAULT
//   device.failBytesWaiting(first[, count])  bytes-waiting request: -1, EFAULT
//   device.refuseWrites(first[, count])      write takes 0 bytes (a full ring):
//                                            the target sees a write of 0 bytes
//   device.failWrites(first[, count])        write: -1, EFAULT
//   device.limitWriteSize(n)                 every write offers the target at
//                                            most n bytes (short writes)
//
// Calls of each kind are numbered from 1 over the decorator's whole life:
// failOpens(2) fails the second open, failOpens(2, kForever) every open from
// the second on. A failed call never reaches the target.
//
// The record: opens() (calls), openPaths(), openFlags(), successfulOpens(),
// closes() (calls), openHandles() (opened here and not yet closed), writes()
// (handle, bytes asked for, result, the target's clock after the call),
// sleeps().
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "testing/device_binding.h"

namespace devicetest {

inline constexpr int kForever = 1 << 30;

// One write call as the display command made it.
struct WriteCall {
    int handle;
    std::size_t requested;
    ssize_t result;
    std::int64_t atMicros;
};

class FaultInjectingDevice final : public DeviceBinding {
  public:
    explicit FaultInjectingDevice(DeviceBinding& target) : target_(target) {}

    void failOpens(int first, int count = 1) { openFaults_ = {first, count}; }
    void failSetSpeed(int first, int count = 1) { setSpeedFaults_ = {first, count}; }
    void failBytesWaiting(int first, int count = 1) { bytesWaitingFaults_ = {first, count}; }
    void refuseWrites(int first, int count = 1) { refusedWrites_ = {first, count}; }
    void failWrites(int first, int count = 1) { failedWrites_ = {first, count}; }
    void limitWriteSize(std::size_t maxBytes) { writeLimit_ = maxBytes; }

    int opens() const { return openCalls_; }
    const std::vector<std::string>& openPaths() const { return openPaths_; }
    const std::vector<int>& openFlags() const { return openFlags_; }
    int successfulOpens() const { return successfulOpens_; }
    int closes() const { return closeCalls_; }
    int openHandles() const { return static_cast<int>(openHandles_.size()); }
    const std::vector<WriteCall>& writes() const { return writes_; }
    const std::vector<unsigned int>& sleeps() const { return sleeps_; }

    int open(const char* path, int flags) override;
    int close(int handle) override;
    ssize_t read(int handle, void* buffer, std::size_t count) override;
    ssize_t write(int handle, const void* buffer, std::size_t count) override;
    int ioctl(int handle, unsigned long request, void* argument) override;
    void sleepMicros(unsigned int micros) override;
    std::int64_t nowMicros() const override { return target_.nowMicros(); }

  private:
    struct FaultWindow {
        int first = 0;
        int count = 0;
        bool covers(int call) const { return count > 0 && call >= first && call - first < count; }
    };

    DeviceBinding& target_;
    FaultWindow openFaults_, setSpeedFaults_, bytesWaitingFaults_, refusedWrites_, failedWrites_;
    std::size_t writeLimit_ = static_cast<std::size_t>(-1);

    int openCalls_ = 0;
    int successfulOpens_ = 0;
    int closeCalls_ = 0;
    int setSpeedCalls_ = 0;
    int bytesWaitingCalls_ = 0;
    int writeCalls_ = 0;
    std::set<int> openHandles_;
    std::vector<int> openFlags_;
    std::vector<std::string> openPaths_;
    std::vector<WriteCall> writes_;
    std::vector<unsigned int> sleeps_;
};

}  // namespace devicetest
