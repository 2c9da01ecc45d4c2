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
    while (offset < length) {
        int piece = length - offset < kFramePieceSize ? length - offset : kFramePieceSize;
        // The driver takes what fits in its transmit ring and returns at
        // once; 0 means the ring is full, so ask again until the transmitter
        // has made room.
        ssize_t taken = deviceWrite(handle, imageBuffer + offset, static_cast<std::size_t>(piece));
        if (taken < 0) return;  // the missing frame ACK ends the attempt
        offset += static_cast<int>(taken);
    }
}
