// Timing and sampling of one asynchronous character on a serial line (8N1).
//
//   kUartClockHz                 the board's UART input clock, 14.7456 MHz
//   uartBitRate(divisor)         bit/s a UART produces with that divisor (0 for 0)
//   characterTimeNs(bitRate)     time one 10-bit character takes on the line
//   sampleFrame(byte, tx, rx)    what a receiver running at rx bit/s makes of a
//                                byte sent at tx bit/s: the data bits it samples
//                                and whether the stop bit read as 0
//
// A receiver samples each bit in the middle of its own bit time, counted from
// the start edge; when both rates agree it reads the byte exactly, when they
// differ the samples land on the wrong bits and the byte arrives garbled.
#pragma once

#include <cstdint>

namespace sim {

inline constexpr std::uint64_t kUartClockHz = 14'745'600;
inline constexpr unsigned kBitsPerCharacter = 10;  // start, 8 data, stop

// Bit rate of a 16x-oversampling UART at kUartClockHz; 0 when the divisor is 0.
std::uint64_t uartBitRate(std::uint32_t divisor);

// Nanoseconds one character takes at bitRate (rounded to the nearest ns).
// Contract: bitRate > 0.
std::uint64_t characterTimeNs(std::uint64_t bitRate);

struct SampledByte {
    std::uint8_t value = 0;
    bool framingError = false;
};

// Contract: both rates > 0.
SampledByte sampleFrame(std::uint8_t sent, std::uint64_t senderBitRate,
                        std::uint64_t receiverBitRate);

}  // namespace sim
