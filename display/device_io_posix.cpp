// The device seam bound to the system calls, for the real programs.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "display/device_io.h"

int deviceOpen(const char* path, int flags) { return ::open(path, flags); }

int deviceClose(int handle) { return ::close(handle); }

ssize_t deviceRead(int handle, void* buffer, std::size_t count) {
    return ::read(handle, buffer, count);
}

ssize_t deviceWrite(int handle, const void* buffer, std::size_t count) {
    return ::write(handle, buffer, count);
}

int deviceIoctl(int handle, unsigned long request, void* argument) {
    return ::ioctl(handle, request, argument);
}

void deviceSleepMicros(unsigned int micros) { ::usleep(micros); }
