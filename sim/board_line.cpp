/*
 * Connects a UART to an indicator board. The constructor installs UART sinks so that sent bytes
 * reach the board resampled at its rate, and modem-control or rate changes re-test the line; the
 * destructor clears them. The clock polls nextEventTime and advanceTo to pass due replies back.
 */
#include "sim/board_line.h"

#include "sim/serial_frame.h"

namespace sim {

namespace {

constexpr std::uint8_t kMcrDtrRts = 0x03;

std::int64_t micros(std::uint64_t ns) { return static_cast<std::int64_t>(ns / 1000); }

}  // namespace

BoardLine::BoardLine(Uart16550& uart, IndicatorBoard& board, std::uint64_t bitRate)
    : uart_(uart), board_(board), bitRate_(bitRate) {
    uart_.setTransmitSink([this](const LineByte& sent) { carryFromUnit(sent); });
    uart_.setModemControlSink([this](std::uint8_t, std::uint64_t nowNs) { followUart(nowNs); });
    uart_.setBitRateSink([this](std::uint64_t, std::uint64_t nowNs) { followUart(nowNs); });
    // Brings lineUp_ in step with the UART's current state, since the sinks only fire on later
    // changes.
    followUart(uart_.now());
}

BoardLine::~BoardLine() {
    uart_.setTransmitSink(nullptr);
    uart_.setModemControlSink(nullptr);
    uart_.setBitRateSink(nullptr);
}

void BoardLine::carryFromUnit(const LineByte& sent) {
    const SampledByte seen = sampleFrame(sent.value, sent.bitRate, bitRate_);
    if (seen.framingError) {
        ++framingErrors_;
        return;
    }
    board_.receive(seen.value, micros(sent.endTimeNs));
}

void BoardLine::followUart(std::uint64_t nowNs) {
    const bool up = (uart_.mcr() & kMcrDtrRts) == kMcrDtrRts && uart_.bitRate() == bitRate_;
    if (up == lineUp_) return;
    lineUp_ = up;
    if (up)
        board_.lineUp(micros(nowNs));
    else
        board_.lineDown(micros(nowNs));
}

std::uint64_t BoardLine::nextEventTime() const {
    const auto next = board_.nextOutgoing();
    if (!next) return kNoEvent;
    // Board times are signed microseconds, so a reply due at or before zero is due at once, and
    // 1,500 µs becomes 1,500,000 ns.
    return next->atMicros <= 0 ? 0 : static_cast<std::uint64_t>(next->atMicros) * 1000;
}

void BoardLine::advanceTo(std::uint64_t nowNs) {
    while (const auto byte = board_.takeOutgoing(micros(nowNs))) {
        uart_.receiveFromLine(*byte, bitRate_);
    }
}

}  // namespace sim
