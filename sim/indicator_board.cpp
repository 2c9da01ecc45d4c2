/*
 * A state machine for the board's side of the transfer. Bytes pass through receive() in this
 * order: request, frame start, two length bytes, then the body. Replies go into a queue stamped
 * with the time they become due, and nextOutgoing/takeOutgoing hand them out in that order. Each
 * counted misbehaviour option is spent one occasion at a time by useOne. lineUp and lineDown reset
 * the queue and any part frame.
 */
#include "sim/indicator_board.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace sim {

// Each behaviour changes one option from the defaults, mostly to kAlways. WellBehaved keeps every
// default.
IndicatorBoardOptions optionsFor(BoardBehaviour behaviour) {
    IndicatorBoardOptions options;
    switch (behaviour) {
        case BoardBehaviour::WellBehaved:
            break;
        case BoardBehaviour::Silent:
            options.silent = true;
            break;
        case BoardBehaviour::WrongFirstByteThenReady:
            options.wrongFirstByteLineUps = 1;
            break;
        case BoardBehaviour::NakRequest:
            options.nakRequests = kAlways;
            break;
        case BoardBehaviour::NakFrame:
            options.nakFrames = kAlways;
            break;
        case BoardBehaviour::StrayAfterAck:
            options.strayAfterFrameAcks = kAlways;
            break;
        case BoardBehaviour::SlowReplies:
            options.replyDelayMicros = 50'000;
            break;
        case BoardBehaviour::UnpluggedMidFrame:
            options.unplugAfterBodyBytes = 100;
            break;
    }
    return options;
}

IndicatorBoard::IndicatorBoard(IndicatorBoardOptions options) : options_(std::move(options)) {}

// A count of zero or less never fires. kAlways fires without being reduced, and any other count is
// reduced by one each time. For example, with wrongFirstByteLineUps at 1, the first line-up sends
// the wrong byte and later line-ups send ready.
bool IndicatorBoard::useOne(int& remaining) {
    if (remaining <= 0) return false;
    if (remaining != kAlways) --remaining;
    return true;
}

void IndicatorBoard::note(std::string event) { events_.push_back(std::move(event)); }

void IndicatorBoard::send(std::uint8_t byte, std::int64_t now, const char* event) {
    // A silent or unplugged board queues nothing and records no "sent" event, though the events
    // noted before the call stay.
    if (options_.silent || unplugged_) return;
    // Replies leave in the order they were decided, never before the delay.
    std::int64_t at = now + options_.replyDelayMicros;
    // Clamping to the last queued time keeps the queue sorted by time, which takeOutgoing relies
    // on. For example, with a delay of 5000 and now 7000, the reply is due at 12000, or later if
    // an earlier reply is due later.
    if (!outgoing_.empty()) at = std::max(at, outgoing_.back().atMicros);
    outgoing_.push_back({at, byte});
    note(event);
}

void IndicatorBoard::lineUp(std::int64_t now) {
    if (unplugged_) return;
    // A line-up in the middle of a frame discards the part frame and queued replies. The board
    // then wants a request again. An unplugged board never comes back, because unplugged_ is never
    // cleared.
    outgoing_.clear();
    frameBody_.clear();
    state_ = State::AwaitRequest;
    note("line up");
    if (useOne(options_.wrongFirstByteLineUps)) {
        char event[32];
        std::snprintf(event, sizeof event, "wrong byte %02X sent", options_.wrongFirstByte);
        send(options_.wrongFirstByte, now, event);
    } else {
        send(kReadyByte, now, "ready sent");
    }
}

void IndicatorBoard::lineDown(std::int64_t /*now*/) {
    // A repeated lineDown does nothing, so "line down" is noted once per line-up.
    if (state_ == State::LineDown) return;
    outgoing_.clear();
    frameBody_.clear();
    state_ = State::LineDown;
    if (!unplugged_) note("line down");
}

void IndicatorBoard::receive(std::uint8_t byte, std::int64_t now) {
    if (unplugged_ || state_ == State::LineDown) return;
    switch (state_) {
        case State::LineDown:
            return;
        case State::Body:
            // The check runs before the byte is stored. With 10, ten body bytes are kept and the
            // eleventh unplugs the board. A frame whose length equals the limit completes before
            // the check is reached.
            if (options_.unplugAfterBodyBytes &&
                frameBody_.size() == *options_.unplugAfterBodyBytes) {
                // This byte and everything after it never reach the board.
                unplugged_ = true;
                outgoing_.clear();
                note("unplugged");
                return;
            }
            frameBody_.push_back(byte);
            if (frameBody_.size() == frameLength_) frameComplete(now);
            return;
        case State::AwaitLengthHigh:
            // The length is big-endian, so bytes 0x01 0x2C give 300.
            frameLength_ = std::size_t{byte} << 8;
            state_ = State::AwaitLengthLow;
            return;
        case State::AwaitLengthLow:
            frameLength_ |= byte;
            frameBody_.clear();
            state_ = State::Body;
            // A zero-length frame has no body bytes to wait for, so it completes here.
            if (frameLength_ == 0) frameComplete(now);
            return;
        case State::AwaitRequest:
        case State::AwaitFrameStart:
            break;
    }
    // Between frames: the three bytes the unit may send outside a frame.
    if (byte == kRecoveryByte) {
        note("recovery");
        state_ = State::AwaitRequest;
        if (options_.recoveryAnswer == kReadyByte) {
            send(kReadyByte, now, "ready sent");
        } else {
            send(options_.recoveryAnswer, now, "wrong answer sent");
        }
    } else if (byte == kRequestByte) {
        note("request");
        // Unanswered requests are spent before NAKed ones. A request consumed by
        // unansweredRequests does not reduce nakRequests.
        if (useOne(options_.unansweredRequests)) {
            state_ = State::AwaitRequest;
        } else if (useOne(options_.nakRequests)) {
            state_ = State::AwaitRequest;
            send(kNakByte, now, "NAK sent");
        } else {
            state_ = State::AwaitFrameStart;
            send(kAckByte, now, "ACK sent");
        }
    } else if (byte == kFrameStartByte && state_ == State::AwaitFrameStart) {
        state_ = State::AwaitLengthHigh;
    } else {
        char event[32];
        std::snprintf(event, sizeof event, "unexpected %02X", byte);
        note(event);
    }
}

void IndicatorBoard::frameComplete(std::int64_t now) {
    char event[32];
    std::snprintf(event, sizeof event, "frame %zu bytes", frameLength_);
    note(event);
    state_ = State::AwaitRequest;
    // A NAKed frame leaves lastImage and imagesReceived unchanged. The board goes back to waiting
    // for a request.
    if (useOne(options_.nakFrames)) {
        send(kNakByte, now, "NAK sent");
        return;
    }
    lastImage_ = frameBody_;
    ++imagesReceived_;
    send(kAckByte, now, "ACK sent");
    // The stray byte is queued after the ACK with the same due time, so it always follows it.
    if (useOne(options_.strayAfterFrameAcks)) send(options_.strayByte, now, "stray byte sent");
}

std::optional<ScheduledByte> IndicatorBoard::nextOutgoing() const {
    if (outgoing_.empty()) return std::nullopt;
    return outgoing_.front();
}

std::optional<std::uint8_t> IndicatorBoard::takeOutgoing(std::int64_t now) {
    // The queue is sorted by time, so if the front byte is not due yet, no later byte is due
    // either.
    if (outgoing_.empty() || outgoing_.front().atMicros > now) return std::nullopt;
    std::uint8_t value = outgoing_.front().value;
    outgoing_.pop_front();
    return value;
}

}  // namespace sim
