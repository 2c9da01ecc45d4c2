/*
 * Models the same line through explicit calls instead of sinks. boardSent resamples a UART byte at
 * the board's fixed rate. exchange first updates the line state, then drains every reply due by
 * nowNs into the UART.
 */
#include "board_line.h"

#include "sim/serial_frame.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kDtrRts = 0x03;

std::int64_t micros(std::uint64_t ns) { return static_cast<std::int64_t>(ns / 1000); }

}  // namespace

void BoardLine::boardSent(std::uint64_t atNs, std::uint8_t value, std::uint64_t bitRate)
{
    if (bitRate == 0)
        return;
    const sim::SampledByte heard = sim::sampleFrame(value, bitRate, kBoardBitRate);
    if (!heard.framingError)
        board_.receive(heard.value, micros(atNs));
}

std::optional<std::uint64_t> BoardLine::nextHandOverNs() const
{
    const std::optional<sim::ScheduledByte> next = board_.nextOutgoing();
    if (!next)
        return std::nullopt;
    return static_cast<std::uint64_t>(std::max<std::int64_t>(next->atMicros, 0)) * 1000;
}

void BoardLine::exchange(std::uint64_t nowNs)
{
    const bool up =
        (uart_.modemControl() & kDtrRts) == kDtrRts && uart_.bitRate() == kBoardBitRate;
    if (up != lineUp_) {
        lineUp_ = up;
        if (up)
            board_.lineUp(micros(nowNs));
        else
            board_.lineDown(micros(nowNs));
    }
    // The line state changes first so that the ready byte of a line raised just now is handed over
    // in this same call.
    while (const std::optional<std::uint8_t> reply = board_.takeOutgoing(micros(nowNs)))
        uart_.startReceiving(*reply, kBoardBitRate);
}
