/*
 * Runs sendFontImage against a simulated indicator board wired up by a LinkRig, with faults
 * injected into the device for some cases. Each table case gives the board options, the faults,
 * and the expected stdout lines, result, attempt count, bytes on the line, images the board
 * received and minimum elapsed simulated time. The parameterised test copies kImage into
 * imageBuffer, opens the port, captures stdout, makes the call and checks all of these, plus that
 * no port is left open. Two further tests cover reopening on point two and images from empty to
 * 8192 bytes.
 */
#include "display/transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "display/image_buffer.h"
#include "display/serial_port.h"
#include "sim/indicator_board.h"
#include "testing/link_rig.h"
#include "testing/stdout_capture.h"

namespace {

using devicetest::FaultInjectingDevice;
using devicetest::LinkRig;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Builds the log line for one read, with ch in uppercase hex without leading zeros: readLine(0x2A)
// gives "read1byte(OK:ch=2A:len=1)\n". The stray-byte case passes len 2.
std::string readLine(unsigned ch, int len = 1) {
    char line[64];
    std::snprintf(line, sizeof line, "read1byte(OK:ch=%X:len=%d)\n", ch, len);
    return line;
}

// Captured output is compared line by line, so these texts must match what the transfer prints to
// the character, newline included.
const std::string kRequestSent = "-- x -- send\n";
const std::string kAckRead = "ACK read\n";
const std::string kDataSent = "-- data -- send\n";
const std::string kFinish = "Finish\n";
const std::string kRetryError = "retry=3 error\n";
const std::string kTimeOut = "* error(FF)\n";
const std::string kCanNotOpen = "-- Can not open serial port.\n";
const std::string kCouldNotOpen = "LED_Indicator: Could not open serial port.\n";

const Bytes kImage = {0x01, 0x02, 0x03};
// kImage as writeFrame frames it: 0x05, the length 3 as 0x00 0x03, then the three image bytes.
const Bytes kFrame = {0x05, 0x00, 0x03, 0x01, 0x02, 0x03};

// Concatenates line lists in argument order; joinBytes below does the same for byte lists.
Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes joinBytes(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        for (std::uint8_t byte : part) all.push_back(byte);
    }
    return all;
}

// The log of one attempt the board accepts: the request and the frame are each answered with 0x06.
// The two naked variants log 0x15 instead, at the request or at the frame, and the reopen that
// follows.
const Lines kAcceptedAttempt = {readLine(0x2A), kRequestSent,   readLine(0x06), kAckRead,
                                kDataSent,      readLine(0x06), kFinish};
const Lines kRequestNaked = {readLine(0x2A), kRequestSent, readLine(0x15), "reOpen(3)\n"};
const Lines kFrameNaked = {readLine(0x2A), kRequestSent,   readLine(0x06), kAckRead,
                           kDataSent,      readLine(0x15), "reOpen(4)\n"};

// Starts from default board options and lets a case change one or two fields inline.
sim::IndicatorBoardOptions board(std::function<void(sim::IndicatorBoardOptions&)> change) {
    sim::IndicatorBoardOptions options;
    change(options);
    return options;
}

// attempts is checked by counting single-byte writes, and minMicros is a lower bound on elapsed
// simulated time; 0 leaves it unchecked in practice.
struct TransferCase {
    const char* name;
    sim::IndicatorBoardOptions board;
    std::function<void(FaultInjectingDevice&)> faults;
    Lines lines;
    int result;
    int attempts;
    Bytes lineBytes;  // everything the unit put on the line
    int imagesReceived;
    std::int64_t minMicros;
};

std::vector<TransferCase> transferCases() {
    using sim::BoardBehaviour;
    using sim::optionsFor;
    const auto none = [](FaultInjectingDevice&) {};
    return {
        {"AckedAtFirstAttempt",
         {},
         none,
         kAcceptedAttempt,
         0,
         1,
         joinBytes({{0x78}, kFrame}),
         1,
         300'000},
        {"SlowBoardStillAnswersInTime", board([](auto& o) { o.replyDelayMicros = 150'000; }), none,
         kAcceptedAttempt, 0, 1, joinBytes({{0x78}, kFrame}), 1, 600'000},
        {"SilentBoard",
         optionsFor(BoardBehaviour::Silent),
         none,
         {kTimeOut, kTimeOut, kTimeOut, kRetryError},
         -1,
         3,
         {0x61, 0x61, 0x61},
         0,
         2'400'000},
        {"WrongFirstByteThenReady", optionsFor(BoardBehaviour::WrongFirstByteThenReady), none,
         join({{readLine(0x41), "* error(41)\n", readLine(0x2A), "reOpen(1)\n"}, kAcceptedAttempt}),
         0, 2, joinBytes({{0x61, 0x78}, kFrame}), 1, 0},
        {"RecoveryAnsweredWithAnotherByte",
         board([](auto& o) {
             // The board answers every line-up and every recovery byte with 0x41. Each attempt
             // therefore writes only 0x61 and never a request, and the run ends with -1 after
             // three attempts.
             o.wrongFirstByteLineUps = sim::kAlways;
             o.recoveryAnswer = 0x41;
         }),
         none,
         {readLine(0x41), "* error(41)\n", readLine(0x41), kTimeOut, readLine(0x41), kTimeOut,
          readLine(0x41), kRetryError},
         -1,
         3,
         {0x61, 0x61, 0x61},
         0,
         0},
        {"RequestUnansweredOnce", board([](auto& o) { o.unansweredRequests = 1; }), none,
         join({{readLine(0x2A), kRequestSent, "reOpen(3)\n"}, kAcceptedAttempt}), 0, 2,
         joinBytes({{0x78, 0x78}, kFrame}), 1, 0},
        {"RequestNakedEveryTime",
         optionsFor(BoardBehaviour::NakRequest),
         none,
         join({kRequestNaked, kRequestNaked, kRequestNaked, {kRetryError}}),
         -1,
         3,
         {0x78, 0x78, 0x78},
         0,
         0},
        {"FrameNakedOnce", board([](auto& o) { o.nakFrames = 1; }), none,
         join({kFrameNaked, kAcceptedAttempt}), 0, 2, joinBytes({{0x78}, kFrame, {0x78}, kFrame}),
         1, 0},
        {"FrameNakedEveryTime", optionsFor(BoardBehaviour::NakFrame), none,
         join({kFrameNaked, kFrameNaked, kFrameNaked, {kRetryError}}), -1, 3,
         joinBytes({{0x78}, kFrame, {0x78}, kFrame, {0x78}, kFrame}), 0, 0},
        {"StrayByteAfterFrameAck", optionsFor(BoardBehaviour::StrayAfterAck), none,
         [] {
             // Copy of kFrameNaked with entry 5 (the read after the frame) replaced by a two-byte
             // read of 0x41. The board counts each of the three images as received, yet the run
             // still fails.
             Lines attempt = kFrameNaked;
             attempt[5] = readLine(0x41, 2);
             return join({attempt, attempt, attempt, {kRetryError}});
         }(),
         -1, 3, joinBytes({{0x78}, kFrame, {0x78}, kFrame, {0x78}, kFrame}), 3, 0},
        {"UnpluggedMidFrame",
         board([](auto& o) { o.unplugAfterBodyBytes = 1; }),
         none,
         {readLine(0x2A), kRequestSent, readLine(0x06), kAckRead, kDataSent, "reOpen(4)\n",
          kTimeOut, kTimeOut, kRetryError},
         -1,
         3,
         joinBytes({{0x78}, kFrame, {0x61, 0x61}}),
         0,
         0},
        {"ReopenAfterRecoveryAnswerFails",
         optionsFor(BoardBehaviour::WrongFirstByteThenReady),
         [](FaultInjectingDevice& device) { device.failOpens(2, devicetest::kForever); },
         {readLine(0x41), "* error(41)\n", readLine(0x2A), kCanNotOpen, "reOpen(1)\n",
          kCouldNotOpen},
         -1,
         1,
         {0x61},
         0,
         0},
        {"ReopenAfterMissingRequestAckFails",
         optionsFor(BoardBehaviour::NakRequest),
         [](FaultInjectingDevice& device) { device.failOpens(2, devicetest::kForever); },
         {readLine(0x2A), kRequestSent, readLine(0x15), kCanNotOpen, "reOpen(3)\n", kTimeOut,
          kTimeOut, kRetryError},
         -1,
         3,
         {0x78},
         0,
         0},
        {"ReopenAfterMissingFrameAckCannotSetSpeed", optionsFor(BoardBehaviour::NakFrame),
         [](FaultInjectingDevice& device) { device.failSetSpeed(2, devicetest::kForever); },
         join({{readLine(0x2A), kRequestSent, readLine(0x06), kAckRead, kDataSent, readLine(0x15),
                "ioctl speed get error\n", "reOpen(4)\n", kTimeOut, kTimeOut, kRetryError}}),
         -1, 3, joinBytes({{0x78}, kFrame}), 0, 0},
    };
}

// Gives gtest the case name in failure messages instead of a dump of the whole struct.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

class SendFontImage : public testing::TestWithParam<TransferCase> {};

TEST_P(SendFontImage, FollowsTheHandshake) {
    const TransferCase& c = GetParam();
    sim::IndicatorBoard indicator(c.board);
    LinkRig rig;
    rig.unit.attachBoard(1, indicator);
    c.faults(rig.device);
    // sendFontImage takes the image from imageBuffer, so it must be filled before the call.
    for (std::size_t i = 0; i < kImage.size(); ++i) imageBuffer[i] = kImage[i];
    int handle = openPort(1);
    ASSERT_GE(handle, 0);
    // Taken after openPort so that minMicros measures only the transfer.
    const std::int64_t start = rig.unit.nowMicros();

    // Capture starts after openPort, so the open's own output is not part of the expected lines.
    StdoutCapture capture;
    const int result = sendFontImage(handle, static_cast<int>(kImage.size()), 1);
    EXPECT_EQ(capture.lines(), c.lines);
    EXPECT_EQ(result, c.result);

    // Every attempt begins with exactly one single-byte write: the request
    // byte or the recovery byte.
    int attempts = 0;
    // With the three-byte kImage, neither the 3-byte header write nor the body write asks for 1
    // byte, so this count sees only attempt openers.
    for (const devicetest::WriteCall& call : rig.device.writes()) {
        attempts += call.requested == 1 ? 1 : 0;
    }
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(rig.unit.lineBytes(1), c.lineBytes);
    EXPECT_EQ(indicator.imagesReceived(), c.imagesReceived);
    if (c.imagesReceived > 0) {
        EXPECT_EQ(indicator.lastImage(), kImage);
    }
    // Together these require every successful open, the reopens included, to be closed exactly
    // once, and no close for an open that failed.
    EXPECT_EQ(rig.device.openHandles(), 0) << "the port is closed on return";
    EXPECT_EQ(rig.device.closes(), rig.device.successfulOpens()) << "each handle closed once";
    EXPECT_GE(rig.unit.nowMicros() - start, c.minMicros);
    EXPECT_TRUE(rig.unit.unit().violations().empty());
}

// Each case name becomes the test name suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(States, SendFontImage, testing::ValuesIn(transferCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Second output point: the reopen goes to the point's own node.
TEST(SendFontImageOnPointTwo, ReopensTheSecondNode) {
    // This behaviour forces one reopen. Both opens must go to point two's device, and the board on
    // node 1 must see nothing.
    sim::IndicatorBoard indicator(sim::optionsFor(sim::BoardBehaviour::WrongFirstByteThenReady));
    sim::IndicatorBoard bystander;
    LinkRig rig;
    rig.unit.attachBoard(2, indicator);
    rig.unit.attachBoard(1, bystander);
    imageBuffer[0] = 0x7E;
    int handle = openPort(2);
    ASSERT_GE(handle, 0);
    StdoutCapture capture;
    EXPECT_EQ(sendFontImage(handle, 1, 2), 0);
    // The log is taken but not compared here; only the routing is checked.
    capture.text();
    EXPECT_EQ(indicator.lastImage(), Bytes{0x7E});
    EXPECT_TRUE(bystander.events().empty());
    EXPECT_EQ(rig.device.openPaths(), (std::vector<std::string>{"/dev/auxuart2", "/dev/auxuart2"}));
    EXPECT_EQ(rig.device.openHandles(), 0);
}

// Byte i is the low byte of (i*31) XOR (i>>8). Since 31*256 is a multiple of 256, i*31 alone
// repeats every 256 bytes; the i>>8 term makes each block differ. For example, i=1 gives 0x1F and
// i=256 gives 0x01, so a block sent twice or out of order shows up.
Bytes patternImage(std::size_t length) {
    Bytes image(length);
    for (std::size_t i = 0; i < length; ++i)
        image[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 8));
    return image;
}

// The board receives exactly the image, also when the frame outruns the
// driver's 256-byte ring many times over.
TEST(SendFontImageImages, BoardReceivesTheImageByteForByte) {
    // Length 0 sends the header alone, 16 fits the ring in one piece, and 8192 fills it many times
    // over. Each length gets a fresh board and rig, so imagesReceived is 1 per pass.
    for (std::size_t length : {std::size_t{0}, std::size_t{16}, std::size_t{8192}}) {
        const Bytes image = patternImage(length);
        for (std::size_t i = 0; i < length; ++i) imageBuffer[i] = image[i];
        sim::IndicatorBoard indicator;
        LinkRig rig;
        rig.unit.attachBoard(1, indicator);
        int handle = openPort(1);
        ASSERT_GE(handle, 0);
        StdoutCapture capture;
        EXPECT_EQ(sendFontImage(handle, static_cast<int>(length), 1), 0) << length;
        EXPECT_EQ(capture.lines(), kAcceptedAttempt) << length;
        EXPECT_EQ(indicator.imagesReceived(), 1) << length;
        EXPECT_EQ(indicator.lastImage(), image) << length;
    }
}

}  // namespace
