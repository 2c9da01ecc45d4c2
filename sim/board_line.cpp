#include "sim/board_line.h"

#include "sim/serial_frame.h"

namespace sim {

namespace {

std::int64_t micros(std::uint64_t ns) { return static_cast<std::int64_t>(ns / 1000); }

}  // namespace

BoardLine::BoardLine(Uart16550& uart, IndicatorBoard& board, std::uint64_t bitRate)
    : uart_(uart), board_(board), bitRate_(bitRate) {
    uart_.setTransmitSink([this](const LineByte& sent) {
        const SampledByte seen = sampleFrame(sent.value, sent.bitRate, bitRate_);
        if (seen.framingError) {
            ++framingErrors_;
            return;
        }
        board_.receive(seen.value, micros(sent.endTimeNs));
    });
    uart_.setModemControlSink([this](std::uint8_t rtsDtr, std::uint64_t nowNs) {
        const bool up = rtsDtr == 0x03;
        if (up && !lineUp_) board_.lineUp(micros(nowNs));
        if (!up && lineUp_) board_.lineDown(micros(nowNs));
        lineUp_ = up;
    });
}

BoardLine::~BoardLine() {
    uart_.setTransmitSink(nullptr);
    uart_.setModemControlSink(nullptr);
}

std::uint64_t BoardLine::nextEventTime() const {
    const auto next = board_.nextOutgoing();
    if (!next) return kNoEvent;
    return next->atMicros <= 0 ? 0 : static_cast<std::uint64_t>(next->atMicros) * 1000;
}

void BoardLine::advanceTo(std::uint64_t nowNs) {
    while (const auto byte = board_.takeOutgoing(micros(nowNs))) {
        uart_.receiveFromLine(*byte, bitRate_);
    }
}

}  // namespace sim
