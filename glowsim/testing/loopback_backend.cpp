/*
 * Implements the loopback device with one queue per minor: write appends to the minor's queue up
 * to kRoom bytes and read drains it from the front, so bytes written to a minor come back in order
 * to its reader. openMinor marks a minor open, resets its speed code and empties its queue;
 * release clears only the open flag. board shows the unread queue of a point (point 1 is minor 0)
 * as that board's image. note appends to a text log under its own mutex, which log copies out.
 */
#include "glowsim/testing/loopback_backend.h"

#include <cerrno>

#include "driver/auxuart_abi.h"

// Results are negative target error numbers, as DeviceBackend promises: the
// host's errno values where the two agree (below 35), the target's EALREADY.
namespace glowsim {

int LoopbackBackend::openMinor(int minor) {
    note("open " + std::to_string(minor) + "\n");
    if (minor < 0 || minor > 1) return -ENOENT;
    // A second opener gets the target's EALREADY number, not the host's, like every other negative
    // result here.
    if (open_[minor]) return -XUART_TARGET_EALREADY;
    open_[minor] = true;
    speedCode_[minor] = XUART_OPEN_SPEED_CODE;
    pending_[minor].clear();
    return minor;
}

void LoopbackBackend::release(int file) {
    note("release " + std::to_string(file) + "\n");
    open_[file] = false;
}

long LoopbackBackend::read(int file, unsigned char* buffer, std::size_t count) {
    if (buffer == nullptr) return -EFAULT;
    auto& pending = pending_[file];
    // An empty queue gives -1, the driver's nothing-waiting result, never 0; even a read of 0
    // bytes from an empty queue gives -1.
    if (pending.empty()) return -1;
    std::size_t delivered = 0;
    while (delivered < count && !pending.empty()) {
        buffer[delivered++] = pending.front();
        pending.pop_front();
    }
    return static_cast<long>(delivered);
}

long LoopbackBackend::write(int file, const unsigned char* bytes, std::size_t count) {
    if (bytes == nullptr) return -EFAULT;
    auto& pending = pending_[file];
    // Takes only what fits: with 250 bytes queued, a 10-byte write queues 6 and returns 6, and a
    // full queue returns 0.
    std::size_t accepted = 0;
    while (accepted < count && pending.size() < kRoom) pending.push_back(bytes[accepted++]);
    return static_cast<long>(accepted);
}

long LoopbackBackend::ioctl(int file, unsigned long request, UserWord& word) {
    // Unknown requests are refused before the argument is looked at, so they give EINVAL even with
    // an unreachable word.
    if (request != XUART_SET_SPEED && request != XUART_RX_WAITING) return -EINVAL;
    if (!word.accessible) return -EFAULT;
    if (request == XUART_SET_SPEED) {
        speedCode_[file] = word.value;
        return 0;
    }
    // Bytes-waiting both stores the queue length in the caller's word and returns it: with 3 bytes
    // queued, both are 3.
    word.value = static_cast<std::int32_t>(pending_[file].size());
    word.stored = true;
    return word.value;
}

BoardSnapshot LoopbackBackend::board(int point) {
    BoardSnapshot snapshot;
    const auto& pending = pending_[point - 1];
    snapshot.image.assign(pending.begin(), pending.end());
    // The image is what is still unread, so one image is reported while anything is queued and
    // none once a reader drains it.
    snapshot.imagesReceived = pending.empty() ? 0 : 1;
    snapshot.lastReceivedNs = timeNs_;
    snapshot.behaviour = "loopback";
    return snapshot;
}

std::string LoopbackBackend::log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
}

void LoopbackBackend::note(const std::string& line) {
    std::lock_guard<std::mutex> lock(logMutex_);
    log_ += line;
}
}  // namespace glowsim
