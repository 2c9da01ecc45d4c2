#include "display/transfer.h"

#include <cstdio>

#include "display/device_io.h"
#include "display/image_buffer.h"
#include "display/serial_port.h"

namespace {

constexpr signed char kReadyByte = 0x2A;
constexpr signed char kAckByte = 0x06;
constexpr unsigned char kRequestByte = 0x78;
constexpr unsigned char kRecoveryByte = 0x61;
constexpr unsigned char kFrameStartByte = 0x05;
constexpr int kAttempts = 3;
constexpr int kFramePieceSize = 128;

// A full transmit ring: a write that takes nothing is repeated at once, up to
// kImmediateRetries times in a row; only then does writeFrame sleep
// kStallStepMicros before each further try. A sleep is shorter than the 44 ms
// the ring's 256 bytes take to leave at 57,600 bit/s, so the line never runs
// dry because of it. The sleeps are the only clock the display command has:
// once kStallLimitMicros of them have passed with nothing taken, the
// transmitter is taken as dead and the frame ends as after a failed write.
// 1 s is over 20 times what 256 bytes need at 57,600 bit/s and still about 4
// times what they need at 9,600 bit/s (267 ms), the speed of a port whose
// set-speed request has not been made. kFrameSleepLimitMicros caps the
// frame's sleeping as a whole, so a transmitter that frees a byte just before
// each stall limit still ends: 3 s is twice the 1.4 s the largest frame (8,195
// bytes) takes on the line at 57,600 bit/s, and a frame sleeps only while the
// ring is full. With three attempts of at most three 0.4 s reply waits, every
// run of the display command thus sleeps at most 3 x (1.2 s + 3 s) = 12.6 s.
constexpr int kImmediateRetries = 64;
constexpr unsigned kStallStepMicros = 10'000;
constexpr unsigned kStallLimitMicros = 1'000'000;
constexpr unsigned kFrameSleepLimitMicros = 3'000'000;

// One byte in one write; the protocol never looks at its result.
void writeByte(int handle, unsigned char byte) { deviceWrite(handle, &byte, 1); }

}  // namespace

int sendFontImage(int handle, int length, int point) {
    int attempt = 0;
    for (; attempt < kAttempts; ++attempt) {
        signed char c = read1byte(handle);
        if (c != kReadyByte) {
            std::printf("* error(%02X)\n", static_cast<unsigned>(static_cast<unsigned char>(c)));
            writeByte(handle, kRecoveryByte);
            c = read1byte(handle);
            if (c == kReadyByte) {
                handle = reOpen(handle, point);
                std::printf("reOpen(1)\n");
                if (handle < 0) {
                    std::printf("LED_Indicator: Could not open serial port.\n");
                    return -1;
                }
            }
            // The image is never sent in an attempt that did not start with
            // the ready byte: the next attempt waits for a fresh one.
            continue;
        }
        writeByte(handle, kRequestByte);
        std::printf("-- x -- send\n");
        if (read1byte(handle) != kAckByte) {
            handle = reOpen(handle, point);
            std::printf("reOpen(3)\n");
            continue;
        }
        std::printf("ACK read\n");
        std::printf("-- data -- send\n");
        writeFrame(handle, length);
        if (read1byte(handle) != kAckByte) {
            handle = reOpen(handle, point);
            std::printf("reOpen(4)\n");
            continue;
        }
        std::printf("Finish\n");
        break;
    }
    if (handle >= 0) closePort(handle);
    if (attempt == kAttempts) {
        std::printf("retry=3 error\n");
        return -1;
    }
    return 0;
}

void writeFrame(int handle, int length) {
    const unsigned char header[3] = {kFrameStartByte,
                                     static_cast<unsigned char>((length >> 8) & 0xFF),
                                     static_cast<unsigned char>(length & 0xFF)};
    deviceWrite(handle, header, sizeof header);
    int offset = 0;
    int refusedInARow = 0;
    unsigned stalledMicros = 0;
    unsigned sleptMicros = 0;
    while (offset < length) {
        int piece = length - offset < kFramePieceSize ? length - offset : kFramePieceSize;
        // The driver takes what fits in its transmit ring and returns at
        // once; 0 means the ring is full, so ask again until the transmitter
        // has made room.
        ssize_t taken = deviceWrite(handle, imageBuffer + offset, static_cast<std::size_t>(piece));
        if (taken < 0) return;  // the missing frame ACK ends the attempt
        if (taken > 0) {
            offset += static_cast<int>(taken);
            refusedInARow = 0;
            stalledMicros = 0;
            continue;
        }
        if (++refusedInARow <= kImmediateRetries) continue;
        if (stalledMicros >= kStallLimitMicros || sleptMicros >= kFrameSleepLimitMicros) {
            return;  // a dead transmitter: ends the attempt like a failed write
        }
        deviceSleepMicros(kStallStepMicros);
        stalledMicros += kStallStepMicros;
        sleptMicros += kStallStepMicros;
    }
}
