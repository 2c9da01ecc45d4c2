// The device seam bound to the system calls, for the real programs.
//
// A node may be the unit's driver or a terminal device (a USB-serial adapter
// named /dev/auxuart1, a pseudo-terminal in tests). Each of the display
// command's two requests goes to the node as it is; only when the node answers
// ENOTTY, which the unit's driver never does, is the terminal's own request
// made instead (terminal_line.h). The unit's driver thus never sees a request
// it does not know, each of which would cost a kernel log line.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "display/device_io.h"
#include "display/terminal_line.h"
#include "driver/auxuart_abi.h"

int deviceOpen(const char* path, int flags) { return ::open(path, flags); }

int deviceClose(int handle) { return ::close(handle); }

ssize_t deviceRead(int handle, void* buffer, std::size_t count) {
    return ::read(handle, buffer, count);
}

// A terminal's output buffer that is full fails a non-blocking write with
// EAGAIN; the unit's driver returns 0 for it, and the display command retries
// on 0.
ssize_t deviceWrite(int handle, const void* buffer, std::size_t count) {
    const ssize_t taken = ::write(handle, buffer, count);
    return taken == -1 && errno == EAGAIN ? 0 : taken;
}

int deviceIoctl(int handle, unsigned long request, void* argument) {
    const int result = ::ioctl(handle, request, argument);
    if (result != -1 || errno != ENOTTY || argument == nullptr) return result;
    switch (request) {
        case XUART_SET_SPEED:
            return configureTerminalLine(handle, *static_cast<int*>(argument));
        case XUART_RX_WAITING:
            return terminalBytesWaiting(handle, static_cast<int*>(argument));
        default:
            return result;
    }
}

void deviceSleepMicros(unsigned int micros) { ::usleep(micros); }
