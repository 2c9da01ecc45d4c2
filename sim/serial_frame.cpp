#include "sim/serial_frame.h"

namespace sim {

std::uint64_t uartBitRate(std::uint32_t divisor) {
    if (divisor == 0) return 0;
    return kUartClockHz / (16ULL * divisor);
}

std::uint64_t characterTimeNs(std::uint64_t bitRate) {
    return (kBitsPerCharacter * 1'000'000'000ULL + bitRate / 2) / bitRate;
}

namespace {

// Level of the sender's line during its bit number `index` of the frame that
// starts with the start bit (0); after the stop bit the line idles at 1.
bool lineLevel(std::uint8_t sent, std::uint64_t index) {
    if (index == 0) return false;
    if (index <= 8) return (sent >> (index - 1)) & 1U;
    return true;
}

}  // namespace

SampledByte sampleFrame(std::uint8_t sent, std::uint64_t senderBitRate,
                        std::uint64_t receiverBitRate) {
    // Receiver bit j is sampled at (j + 1/2) receiver bit times after the start
    // edge; in sender bit times that is (2j + 1) * tx / (2 * rx).
    auto senderBitAt = [&](std::uint64_t j) {
        return (2 * j + 1) * senderBitRate / (2 * receiverBitRate);
    };
    SampledByte result;
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (lineLevel(sent, senderBitAt(bit + 1)))
            result.value |= static_cast<std::uint8_t>(1U << bit);
    }
    result.framingError = !lineLevel(sent, senderBitAt(9));
    return result;
}

}  // namespace sim
