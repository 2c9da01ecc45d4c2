#include "board_line.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kDtrRts = 0x03;

std::int64_t micros(std::uint64_t ns) { return static_cast<std::int64_t>(ns / 1000); }

}  // namespace

std::optional<std::uint64_t> BoardLine::nextArrivalNs() const
{
    if (inFlight_)
        return inFlight_->arrivesNs;
    const std::optional<sim::ScheduledByte> next = board_.nextOutgoing();
    const std::uint64_t byteTime = uart_.byteTimeNs();
    if (!next || byteTime == 0)
        return std::nullopt;
    const std::uint64_t startNs =
        std::max(lineFreeNs_, static_cast<std::uint64_t>(std::max<std::int64_t>(next->atMicros, 0)) * 1000);
    return startNs + byteTime;
}

void BoardLine::exchange(std::uint64_t nowNs)
{
    while (const std::optional<UartLineSide::SentByte> sent = uart_.takeSent())
        board_.receive(sent->value, micros(sent->atNs));
    followModemLines(nowNs);
    for (;;) {
        if (!inFlight_)
            startNextReply(nowNs);
        if (!inFlight_ || inFlight_->arrivesNs > nowNs)
            return;
        uart_.receiveFromLine(inFlight_->value);
        inFlight_.reset();
    }
}

void BoardLine::followModemLines(std::uint64_t nowNs)
{
    const bool up = (uart_.modemControl() & kDtrRts) == kDtrRts;
    if (up == lineUp_)
        return;
    lineUp_ = up;
    if (up) {
        board_.lineUp(micros(nowNs));
    } else {
        board_.lineDown(micros(nowNs));
        inFlight_.reset();  // a reply cut off mid-character never arrives
    }
}

// Puts the board's next reply on the line once its time has come and the
// line is free; it arrives one character time later.
void BoardLine::startNextReply(std::uint64_t nowNs)
{
    const std::optional<sim::ScheduledByte> next = board_.nextOutgoing();
    const std::uint64_t byteTime = uart_.byteTimeNs();
    if (!next || byteTime == 0)
        return;
    const std::uint64_t wantedNs = static_cast<std::uint64_t>(std::max<std::int64_t>(next->atMicros, 0)) * 1000;
    const std::uint64_t startNs = std::max(lineFreeNs_, wantedNs);
    if (startNs > nowNs)
        return;
    const std::optional<std::uint8_t> value = board_.takeOutgoing(micros(startNs));
    if (!value)
        return;
    inFlight_ = InFlight{startNs + byteTime, *value};
    lineFreeNs_ = startNs + byteTime;
}
