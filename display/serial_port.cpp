#include "display/serial_port.h"

#include <fcntl.h>

#include <cstdio>

#include "display/device_io.h"

namespace {

constexpr unsigned int kPollSleepMicros = 100000;
constexpr int kPollCount = 3;
constexpr int kReceiveScratchSize = 256;

const char* deviceNodeFor(int point) { return point == 1 ? XUART_NODE_POINT1 : XUART_NODE_POINT2; }

}  // namespace

int openPort(int point) {
    // Blocking mode on purpose: the driver never blocks, and waiting is done
    // by read1byte's sleeps.
    int handle = deviceOpen(deviceNodeFor(point), O_RDWR);
    if (handle == -1) {
        std::printf("-- Can not open serial port.\n");
        return -1;
    }
    // The driver reads the code through the pointer; it never takes the value itself.
    int speedCode = kIndicatorSpeedCode;
    if (deviceIoctl(handle, kSetSpeedRequest, &speedCode) < 0) {
        std::printf("ioctl speed get error\n");
        deviceClose(handle);
        return -1;
    }
    return handle;
}

void closePort(int handle) { deviceClose(handle); }

int reOpen(int handle, int point) {
    closePort(handle);
    return openPort(point);
}

signed char read1byte(int handle) {
    unsigned char scratch[kReceiveScratchSize];
    deviceSleepMicros(kPollSleepMicros);
    for (int poll = 0; poll < kPollCount; ++poll) {
        int waiting = 0;
        if (deviceIoctl(handle, kBytesWaitingRequest, &waiting) == -1 || waiting == 0) {
            deviceSleepMicros(kPollSleepMicros);
            continue;
        }
        ssize_t n = deviceRead(handle, scratch, sizeof scratch);
        if (n <= 0) {
            deviceSleepMicros(kPollSleepMicros);
            continue;
        }
        // Only the most recent byte counts; anything before it is stale.
        unsigned char last = scratch[n - 1];
        std::printf("read1byte(OK:ch=%X:len=%d)\n", static_cast<unsigned>(last),
                    static_cast<int>(n));
        return static_cast<signed char>(last);
    }
    return -1;
}
