/*
 * Table-driven dialogues check each behaviour's replies step by step, with images counted at the
 * end. The single tests cover what the table cannot: image contents over repeated frames, the
 * event log, reply timing, line-down while a frame is in progress, and the exact unplug point.
 * Helpers build frames and drain the reply queue whatever the due times.
 */
#include "sim/indicator_board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 300-byte image becomes 0x05, 0x01, 0x2C and then the 300 body bytes.
Bytes frameOf(const Bytes& image) {
    Bytes frame;
    frame.reserve(image.size() + 3);
    frame.push_back(kFrameStartByte);
    frame.push_back(static_cast<std::uint8_t>(image.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(image.size() & 0xFF));
    for (std::uint8_t byte : image) frame.push_back(byte);
    return frame;
}

Bytes patternImage(std::size_t length) {
    Bytes image(length);
    // Byte i is (i*7+3) mod 256, so neighbouring bytes differ and a misplaced byte shows when
    // images are compared.
    for (std::size_t i = 0; i < length; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return image;
}

// Everything the board has queued, regardless of time.
Bytes drain(IndicatorBoard& board) {
    Bytes out;
    while (auto next = board.takeOutgoing(INT64_MAX)) out.push_back(*next);
    return out;
}

// One step of a dialogue: the line comes up, or the unit sends bytes; then
// the bytes the board answers with.
struct Step {
    // When set, the line comes up before the step's bytes are sent.
    bool lineUp;
    Bytes sent;
    Bytes expectedReply;
};

struct DialogueCase {
    const char* name;
    IndicatorBoardOptions options;
    std::vector<Step> steps;
    int expectedImages;
};

const Bytes kImage300 = patternImage(300);

std::vector<DialogueCase> dialogueCases() {
    IndicatorBoardOptions nakOnce;
    // Only the first request is NAKed. The board does not reset this count at the next line-up, so
    // the second request is ACKed.
    nakOnce.nakRequests = 1;
    return {
        {"WellBehaved",
         {},
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf(kImage300), {kAckByte}}},
         1},
        {"Silent",
         optionsFor(BoardBehaviour::Silent),
         {{true, {}, {}}, {false, {kRecoveryByte}, {}}, {false, {kRequestByte}, {}}},
         0},
        {"WrongFirstByteThenReady",
         optionsFor(BoardBehaviour::WrongFirstByteThenReady),
         {{true, {}, {0x41}},
          {false, {kRecoveryByte}, {kReadyByte}},
          {true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf(kImage300), {kAckByte}}},
         1},
        {"NakRequestEveryTime",
         optionsFor(BoardBehaviour::NakRequest),
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kNakByte}},
          {true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kNakByte}}},
         0},
        {"NakFirstRequestOnly",
         nakOnce,
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kNakByte}},
          {true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf(kImage300), {kAckByte}}},
         1},
        {"NakFrame",
         optionsFor(BoardBehaviour::NakFrame),
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf(kImage300), {kNakByte}}},
         0},
        {"StrayByteAfterFrameAck",
         optionsFor(BoardBehaviour::StrayAfterAck),
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf(kImage300), {kAckByte, 0x41}}},
         1},
        {"UnpluggedMidFrame",
         optionsFor(BoardBehaviour::UnpluggedMidFrame),
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf(kImage300), {}},
          {true, {}, {}},
          {false, {kRecoveryByte}, {}}},
         0},
        {"RecoveryAnsweredWithAnotherByte",
         [] {
             IndicatorBoardOptions o;
             // Every line-up sends 0x41 and recovery is answered with 0x41 too, so the board never
             // sends ready and no image arrives.
             o.wrongFirstByteLineUps = kAlways;
             o.recoveryAnswer = 0x41;
             return o;
         }(),
         {{true, {}, {0x41}}, {false, {kRecoveryByte}, {0x41}}, {true, {}, {0x41}}},
         0},
        {"FirstRequestUnanswered",
         [] {
             IndicatorBoardOptions o;
             // The first request gets no answer and the board stays in AwaitRequest, so the second
             // request is ACKed normally.
             o.unansweredRequests = 1;
             return o;
         }(),
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf(kImage300), {kAckByte}}},
         1},
        {"EmptyFrame",
         {},
         {{true, {}, {kReadyByte}},
          {false, {kRequestByte}, {kAckByte}},
          {false, frameOf({}), {kAckByte}}},
         1},
        {"FrameStartBeforeRequestIsIgnored",
         {},
         {{true, {}, {kReadyByte}},
          {false, frameOf({1, 2}), {}},
          {false, {kRequestByte}, {kAckByte}}},
         0},
    };
}

// Gives gtest the case name to print instead of a dump of the struct.
void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class BoardDialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(BoardDialogue, AnswersEachStep) {
    const DialogueCase& c = GetParam();
    IndicatorBoard board(c.options);
    std::int64_t now = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // Each step is 1000 microseconds after the last. With zero delay, every reply is due at
        // the step's own time.
        now += 1000;
        if (step.lineUp) board.lineUp(now);
        for (std::uint8_t byte : step.sent) board.receive(byte, now);
        // Draining after each step ties each reply to the step that caused it. Nothing is carried
        // into the next comparison.
        EXPECT_EQ(drain(board), step.expectedReply) << "step " << i;
    }
    EXPECT_EQ(board.imagesReceived(), c.expectedImages);
}

// Test names come from the case names, so those must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Behaviours, BoardDialogue, testing::ValuesIn(dialogueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IndicatorBoard, KeepsTheLastImageByteForByte) {
    IndicatorBoard board;
    // The ready byte stays queued and is never drained. This test only looks at the images.
    board.lineUp(0);
    const Bytes first = patternImage(8192);
    const Bytes second = {0xDE, 0xAD};
    for (const Bytes* image : {&first, &second}) {
        // A request is needed before each frame, because a completed frame puts the board back in
        // AwaitRequest.
        board.receive(kRequestByte, 10);
        for (std::uint8_t byte : frameOf(*image)) board.receive(byte, 20);
    }
    EXPECT_EQ(board.lastImage(), second);
    EXPECT_EQ(board.imagesReceived(), 2);
    board.receive(kRequestByte, 30);
    // The 8192-byte image replaces the 2-byte one in full: lastImage copies the whole body each
    // time.
    for (std::uint8_t byte : frameOf(first)) board.receive(byte, 40);
    EXPECT_EQ(board.lastImage(), first);
    EXPECT_EQ(board.imagesReceived(), 3);
}

TEST(IndicatorBoard, LogsProtocolEvents) {
    IndicatorBoard board(optionsFor(BoardBehaviour::WrongFirstByteThenReady));
    board.lineUp(0);
    board.receive(kRecoveryByte, 1);
    board.receive(kRequestByte, 2);
    for (std::uint8_t byte : frameOf(kImage300)) board.receive(byte, 3);
    // After the frame the board is in AwaitRequest, so 0x33 is logged as unexpected.
    board.receive(0x33, 4);
    board.lineDown(5);
    const std::vector<std::string> expected = {
        "line up",  "wrong byte 41 sent", "recovery", "ready sent",    "request",
        "ACK sent", "frame 300 bytes",    "ACK sent", "unexpected 33", "line down"};
    EXPECT_EQ(board.events(), expected);
}

TEST(IndicatorBoard, RepliesWaitForTheReplyDelayAndKeepTheirOrder) {
    IndicatorBoardOptions options;
    options.replyDelayMicros = 5000;
    options.strayAfterFrameAcks = kAlways;
    IndicatorBoard board(options);
    board.lineUp(1000);
    ASSERT_TRUE(board.nextOutgoing().has_value());
    // The line came up at 1000 and the delay is 5000, so the ready byte is due at 6000.
    EXPECT_EQ(board.nextOutgoing()->atMicros, 6000);
    EXPECT_FALSE(board.takeOutgoing(5999).has_value());
    EXPECT_EQ(board.takeOutgoing(6000), kReadyByte);

    board.receive(kRequestByte, 7000);
    // The request ACK is due at 7000+5000=12000. The frame ACK and stray byte are clamped to at
    // least that time and share it.
    for (std::uint8_t byte : frameOf({9})) board.receive(byte, 7000);
    // ACK to the request, then ACK and stray byte to the frame, all due at 12000.
    EXPECT_FALSE(board.takeOutgoing(11999).has_value());
    EXPECT_EQ(drain(board), (Bytes{kAckByte, kAckByte, 0x41}));
}

TEST(IndicatorBoard, LineDownDropsRepliesAndAPartFrame) {
    IndicatorBoard board;
    board.lineUp(0);
    board.receive(kRequestByte, 1);
    // A body free of protocol bytes, so its tail cannot pass for a request.
    const Bytes frame = frameOf(Bytes(300, 0x11));
    // Fifty bytes are the frame start, two length bytes and 47 body bytes.
    for (std::size_t i = 0; i < 50; ++i) board.receive(frame[i], 2);
    board.lineDown(3);
    EXPECT_FALSE(board.nextOutgoing().has_value());
    // Bytes are ignored while the line is down, so even a request queues nothing.
    board.receive(kRequestByte, 4);  // nobody listens while the line is down
    EXPECT_FALSE(board.nextOutgoing().has_value());

    board.lineUp(5);
    EXPECT_EQ(drain(board), Bytes{kReadyByte});
    // The rest of the old frame is not a frame: the board wants a request first.
    for (std::size_t i = 50; i < frame.size(); ++i) board.receive(frame[i], 6);
    EXPECT_EQ(board.imagesReceived(), 0);
    EXPECT_EQ(drain(board), Bytes{});
}

TEST(IndicatorBoard, UnplugsAfterTheChosenNumberOfBodyBytes) {
    IndicatorBoardOptions options;
    options.unplugAfterBodyBytes = 10;
    IndicatorBoard board(options);
    board.lineUp(0);
    board.receive(kRequestByte, 1);
    // Throws away the ready byte and the request ACK, so the final drain shows only what followed
    // the frame.
    drain(board);
    const Bytes frame = frameOf(patternImage(11));
    // The frame is 14 bytes long. All but the last are 3 header bytes and 10 body bytes, which is
    // exactly the limit.
    for (std::size_t i = 0; i < frame.size() - 1; ++i) board.receive(frame[i], 2);
    EXPECT_FALSE(board.unplugged()) << "ten body bytes taken, still there";
    board.receive(frame.back(), 3);
    EXPECT_TRUE(board.unplugged());
    EXPECT_EQ(board.imagesReceived(), 0);
    // The unplug also cleared the queue, and the frame was never completed, so no ACK is sent.
    EXPECT_EQ(drain(board), Bytes{});
}

}  // namespace
}  // namespace sim
