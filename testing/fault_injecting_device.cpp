/*
 * Each call kind is counted before the call is forwarded, and the count is checked against that
 * kind's fault window; a covered call returns -1 with errno without reaching the target. Writes
 * are always passed on unless they fail: a refused write reaches the target as 0 bytes and any
 * other is capped at the write limit. Every write, failed or not, is recorded together with the
 * target's clock after the call.
 */
#include "testing/fault_injecting_device.h"

#include <algorithm>
#include <cerrno>

#include "driver/auxuart_abi.h"

namespace devicetest {

int FaultInjectingDevice::open(const char* path, int flags) {
    ++openCalls_;
    openFlags_.push_back(flags);
    // A null path is recorded as an empty string, so openPaths stays aligned with openFlags.
    openPaths_.emplace_back(path != nullptr ? path : "");
    // The count includes opens that failed for any reason, so failOpens(2) hits the second call
    // even when the target rejected the first.
    if (openFaults_.covers(openCalls_)) {
        errno = ENOENT;
        return -1;
    }
    const int handle = target_.open(path, flags);
    // Only opens the target accepts are counted as successful and tracked as open.
    if (handle >= 0) {
        ++successfulOpens_;
        openHandles_.insert(handle);
    }
    return handle;
}

int FaultInjectingDevice::close(int handle) {
    ++closeCalls_;
    const int result = target_.close(handle);
    // A close the target rejects leaves the handle counted as open.
    if (result == 0) openHandles_.erase(handle);
    return result;
}

// Reads are forwarded without being counted or recorded, and no fault applies to them.
ssize_t FaultInjectingDevice::read(int handle, void* buffer, std::size_t count) {
    return target_.read(handle, buffer, count);
}

ssize_t FaultInjectingDevice::write(int handle, const void* buffer, std::size_t count) {
    ++writeCalls_;
    ssize_t result;
    // The failure window is checked before the refusal window, so a call covered by both fails
    // with EFAULT.
    if (failedWrites_.covers(writeCalls_)) {
        errno = EFAULT;
        result = -1;
    } else if (refusedWrites_.covers(writeCalls_)) {
        result = target_.write(handle, buffer, 0);
    } else {
        // With limit 2, a 5-byte write offers the target 2 bytes; the default limit is the largest
        // size_t, so nothing is cut.
        result = target_.write(handle, buffer, std::min(count, writeLimit_));
    }
    // The record keeps the size the caller asked for, not the size that was offered.
    writes_.push_back({handle, count, result, target_.nowMicros()});
    return result;
}

int FaultInjectingDevice::ioctl(int handle, unsigned long request, void* argument) {
    // A request's counter advances only for that request, so ioctls of other kinds neither count
    // nor fail.
    if (request == XUART_SET_SPEED && setSpeedFaults_.covers(++setSpeedCalls_)) {
        errno = EFAULT;
        return -1;
    }
    if (request == XUART_RX_WAITING && bytesWaitingFaults_.covers(++bytesWaitingCalls_)) {
        errno = EFAULT;
        return -1;
    }
    return target_.ioctl(handle, request, argument);
}

void FaultInjectingDevice::sleepMicros(unsigned int micros) {
    sleeps_.push_back(micros);
    target_.sleepMicros(micros);
}

}  // namespace devicetest
