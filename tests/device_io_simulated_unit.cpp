// The display command's device seam bound to the auxuart module's own file
// operations on the bound host kernel (a simulated unit in these tests): "/dev/auxuart1" and
// "/dev/auxuart2" are major 99, minors 0 and 1. Every call takes a little virtual time, as a system
// call does, and a sleep runs the unit's clock (UARTs, line peers, interrupts) forward by its
// length.
#include <cerrno>
#include <cstring>

#include "display/device_io.h"
#include "driver/auxuart_abi.h"
#include "driver/host/host_kernel.h"

using host::HostKernel;

namespace {

constexpr std::uint64_t kSystemCallNs = 10'000;

// A driver result as a system call returns it: -1 with errno for errors.
long asSystemCall(long result) {
    if (result >= 0) return result;
    errno = static_cast<int>(-result);
    return -1;
}

HostKernel& unitAfterCall() {
    HostKernel& unit = HostKernel::current();
    unit.advanceBy(kSystemCallNs);
    return unit;
}

}  // namespace

int deviceOpen(const char* path, int) {
    HostKernel& unit = unitAfterCall();
    if (std::strcmp(path, XUART_NODE_POINT1) == 0)
        return static_cast<int>(asSystemCall(unit.open(0)));
    if (std::strcmp(path, XUART_NODE_POINT2) == 0)
        return static_cast<int>(asSystemCall(unit.open(1)));
    errno = ENOENT;
    return -1;
}

int deviceClose(int handle) {
    return static_cast<int>(asSystemCall(unitAfterCall().close(handle)));
}

ssize_t deviceRead(int handle, void* buffer, std::size_t count) {
    HostKernel& unit = unitAfterCall();
    return asSystemCall(
        unit.readInto(handle, std::span(static_cast<std::uint8_t*>(buffer), count)));
}

ssize_t deviceWrite(int handle, const void* buffer, std::size_t count) {
    HostKernel& unit = unitAfterCall();
    return asSystemCall(
        unit.writeFrom(handle, std::span(static_cast<const std::uint8_t*>(buffer), count)));
}

int deviceIoctl(int handle, unsigned long request, void* argument) {
    HostKernel& unit = unitAfterCall();
    // Every request of the driver points at one int.
    unit.userMemory().add(argument, sizeof(int));
    const long result = unit.ioctl(handle, static_cast<unsigned>(request),
                                   reinterpret_cast<unsigned long>(argument));
    unit.userMemory().remove(argument);
    return static_cast<int>(asSystemCall(result));
}

void deviceSleepMicros(unsigned int micros) {
    HostKernel::current().advanceBy(std::uint64_t{micros} * 1000);
}
