// The device seam bound to the DeviceBinding a test has bound (device_binding.h).
#include <cerrno>

#include "display/device_io.h"
#include "testing/device_binding.h"

namespace devicetest {
namespace {

// The binding that the seam functions below forward to; null while no BoundDevice lives.
DeviceBinding* bound = nullptr;

}  // namespace

// Saving the previous binding lets BoundDevice scopes nest: when an inner one is destroyed before
// the outer, the outer binding comes back.
BoundDevice::BoundDevice(DeviceBinding& binding) : previous_(bound) { bound = &binding; }

BoundDevice::~BoundDevice() { bound = previous_; }

}  // namespace devicetest

using devicetest::bound;

// With nothing bound, open fails with ENOENT, as on a machine without the node.
int deviceOpen(const char* path, int flags) {
    if (bound != nullptr) return bound->open(path, flags);
    errno = ENOENT;
    return -1;
}

int deviceClose(int handle) {
    if (bound != nullptr) return bound->close(handle);
    // With nothing bound no handle can have been opened, so every handle operation fails with
    // EBADF.
    errno = EBADF;
    return -1;
}

ssize_t deviceRead(int handle, void* buffer, std::size_t count) {
    if (bound != nullptr) return bound->read(handle, buffer, count);
    errno = EBADF;
    return -1;
}

ssize_t deviceWrite(int handle, const void* buffer, std::size_t count) {
    if (bound != nullptr) return bound->write(handle, buffer, count);
    errno = EBADF;
    return -1;
}

int deviceIoctl(int handle, unsigned long request, void* argument) {
    if (bound != nullptr) return bound->ioctl(handle, request, argument);
    errno = EBADF;
    return -1;
}

void deviceSleepMicros(unsigned int micros) {
    // With nothing bound, the sleep returns at once and no time passes.
    if (bound != nullptr) bound->sleepMicros(micros);
}
