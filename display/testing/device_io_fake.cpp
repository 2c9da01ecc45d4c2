// The device seam bound to the FakeSerialDevice of the running test. With no
// device set up every operation fails as on a machine without the nodes, and
// sleeps return at once.
#include <cerrno>

#include "display/device_io.h"
#include "display/testing/fake_serial_device.h"

using fake::FakeSerialDevice;

int deviceOpen(const char* path, int flags) {
    if (FakeSerialDevice* device = FakeSerialDevice::current()) return device->open(path, flags);
    errno = ENOENT;
    return -1;
}

int deviceClose(int handle) {
    if (FakeSerialDevice* device = FakeSerialDevice::current()) return device->close(handle);
    errno = EBADF;
    return -1;
}

ssize_t deviceRead(int handle, void* buffer, std::size_t count) {
    if (FakeSerialDevice* device = FakeSerialDevice::current()) {
        return device->read(handle, buffer, count);
    }
    errno = EBADF;
    return -1;
}

ssize_t deviceWrite(int handle, const void* buffer, std::size_t count) {
    if (FakeSerialDevice* device = FakeSerialDevice::current()) {
        return device->write(handle, buffer, count);
    }
    errno = EBADF;
    return -1;
}

int deviceIoctl(int handle, unsigned long request, void* argument) {
    if (FakeSerialDevice* device = FakeSerialDevice::current()) {
        return device->ioctl(handle, request, argument);
    }
    errno = EBADF;
    return -1;
}

void deviceSleepMicros(unsigned int micros) {
    if (FakeSerialDevice* device = FakeSerialDevice::current()) device->sleepMicros(micros);
}
