// Model of the LED indicator board's side of the transfer protocol.
//
//   IndicatorBoard board(options)   a board with the chosen behaviour
//   board.lineUp(now)               the port was opened (DTR raised): the board
//                                   starts afresh and announces itself
//   board.lineDown(now)             the port was closed: replies not yet sent
//                                   are dropped, bytes are ignored until lineUp
//   board.receive(byte, now)        one byte arrived from the unit
//   board.nextOutgoing()            the earliest byte the board wants to send
//                                   and the time it wants to send it, if any
//   board.takeOutgoing(now)         removes and returns that byte once its
//                                   time has come
//   board.lastImage(), imagesReceived(), events()   what a test looks at
//
// The model knows nothing of how bytes travel: a device stand-in, a simulated
// UART or a real-time pump feeds it bytes with the time they arrived and
// carries its replies to the unit, taking the line time itself. Times are
// microseconds on whatever clock the caller keeps (virtual or real); the model
// only compares and adds them.
//
// Protocol as the board plays it: ready byte 0x2A at line-up and as the answer
// to the recovery byte 0x61; ACK 0x06 to the request byte 0x78; then the data
// frame 0x05, a 16-bit big-endian length and that many image bytes, taken by
// its length field and answered with ACK. After a frame the board waits for
// the next request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

inline constexpr std::uint8_t kReadyByte = 0x2A;
inline constexpr std::uint8_t kRequestByte = 0x78;
inline constexpr std::uint8_t kAckByte = 0x06;
inline constexpr std::uint8_t kNakByte = 0x15;
inline constexpr std::uint8_t kFrameStartByte = 0x05;
inline constexpr std::uint8_t kRecoveryByte = 0x61;

// A count that never runs out, for the "how many times" fields below.
inline constexpr int kAlways = 1 << 30;

// How the board behaves. The defaults give a well-behaved board; each field
// turns on one misbehaviour, and the counted ones apply to the first n
// occasions only (kAlways for every occasion).
struct IndicatorBoardOptions {
    // Time from the event that calls for a reply to the moment the board
    // starts sending it (a slow board has a large one).
    std::int64_t replyDelayMicros = 0;
    // The board never sends anything (it still records what it receives).
    bool silent = false;
    // At the first n line-ups the board sends wrongFirstByte instead of the
    // ready byte.
    int wrongFirstByteLineUps = 0;
    std::uint8_t wrongFirstByte = 0x41;
    // The byte the board answers the recovery byte with.
    std::uint8_t recoveryAnswer = kReadyByte;
    // The first n request bytes get no answer at all.
    int unansweredRequests = 0;
    // Of the requests after those, the first n are answered with NAK 0x15.
    int nakRequests = 0;
    // The first n complete frames are answered with NAK 0x15 instead of ACK.
    int nakFrames = 0;
    // The first n frame ACKs are followed at once by strayByte (0x06 0x41).
    int strayAfterFrameAcks = 0;
    std::uint8_t strayByte = 0x41;
    // After taking this many body bytes of a frame the board stops answering
    // for good, as if its cable had been pulled mid-frame.
    std::optional<std::size_t> unplugAfterBodyBytes;
};

// Ready-made behaviours for tests and the simulated unit; optionsFor() turns
// one into options that apply on every occasion.
enum class BoardBehaviour {
    WellBehaved,
    Silent,
    WrongFirstByteThenReady,  // 0x41 at the first line-up, then normal
    NakRequest,               // NAK to every request byte
    NakFrame,                 // NAK to every frame
    StrayAfterAck,            // every frame ACK followed by 0x41
    SlowReplies,              // well-behaved, 50 ms before every reply
    UnpluggedMidFrame,        // stops answering after 100 body bytes
};

IndicatorBoardOptions optionsFor(BoardBehaviour behaviour);

struct ScheduledByte {
    std::int64_t atMicros;
    std::uint8_t value;
};

class IndicatorBoard {
  public:
    explicit IndicatorBoard(IndicatorBoardOptions options = {});

    void lineUp(std::int64_t now);
    void lineDown(std::int64_t now);
    void receive(std::uint8_t byte, std::int64_t now);

    // The next byte to send and when; empty when the board has nothing to say.
    std::optional<ScheduledByte> nextOutgoing() const;
    // The next byte if its time is at or before now, removed from the queue.
    std::optional<std::uint8_t> takeOutgoing(std::int64_t now);

    // The last complete frame's image bytes (its length is their size).
    const std::vector<std::uint8_t>& lastImage() const { return lastImage_; }
    int imagesReceived() const { return imagesReceived_; }
    bool unplugged() const { return unplugged_; }
    // Protocol events in order, e.g. "line up", "ready sent", "request",
    // "ACK sent", "frame 300 bytes", "NAK sent", "unplugged".
    const std::vector<std::string>& events() const { return events_; }
    // Hands over the events so far and forgets them, for an owner that keeps
    // its own bounded record of a long-running board.
    std::vector<std::string> takeEvents() { return std::exchange(events_, {}); }
    const IndicatorBoardOptions& options() const { return options_; }

  private:
    enum class State {
        LineDown,
        AwaitRequest,
        AwaitFrameStart,
        AwaitLengthHigh,
        AwaitLengthLow,
        Body
    };

    void send(std::uint8_t byte, std::int64_t now, const char* event);
    void frameComplete(std::int64_t now);
    void note(std::string event);
    static bool useOne(int& remaining);

    IndicatorBoardOptions options_;
    State state_ = State::LineDown;
    bool unplugged_ = false;
    std::deque<ScheduledByte> outgoing_;
    std::size_t frameLength_ = 0;
    std::vector<std::uint8_t> frameBody_;
    std::vector<std::uint8_t> lastImage_;
    int imagesReceived_ = 0;
    std::vector<std::string> events_;
};

}  // namespace sim
