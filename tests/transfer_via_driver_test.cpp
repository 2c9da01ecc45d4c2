// The whole transfer, last link of the chain: the display command's port and
// protocol code, through the auxuart module's own file operations on the
// simulated unit, over the simulated UART's line at speed code 10 to a
// simulated indicator board, which must receive the rendered image intact in
// a single attempt.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/font_image.h"
#include "display/image_buffer.h"
#include "display/serial_port.h"
#include "display/transfer.h"
#include "glowsim/simulated_unit.h"
#include "sim/board_line.h"
#include "sim/gpio_unit.h"
#include "sim/indicator_board.h"
#include "testing/device_binding.h"
#include "testing/simulated_unit_device.h"
#include "testing/stdout_capture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct Transfer {
    int point;
    std::string text;
};

// 512 ASCII characters: the largest image (8192 bytes), far more than the
// transmit ring holds, so the frame is written against a full ring.
std::string longestText() {
    std::string text;
    for (int i = 0; i < 512; ++i) text += static_cast<char>('!' + i % 94);
    return text;
}

class TransferViaDriver : public ::testing::TestWithParam<Transfer> {};

TEST_P(TransferViaDriver, BoardReceivesRenderedImageIntact) {
    const Transfer& t = GetParam();
    const unsigned channel = static_cast<unsigned>(t.point - 1);
    devicetest::SimulatedUnitDevice device;
    devicetest::BoundDevice bound(device);
    glowsim::SimulatedUnit& unit = device.unit();
    sim::IndicatorBoard board;
    sim::BoardLine line(unit.hardware().uart(channel), board, 57600);
    unit.hardware().attach(line);

    const int length = convFontImage(t.text.c_str(), imageBuffer);
    ASSERT_GT(length, 0);
    const std::vector<std::uint8_t> image(imageBuffer, imageBuffer + length);

    StdoutCapture output;
    const int handle = openPort(t.point);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(unit.channel(channel).speed_code, 10);
    EXPECT_EQ(sendFontImage(handle, length, t.point), 0);

    // The board announces itself once the line is at its rate, so the first
    // poll finds the ready byte and the one attempt goes through.
    EXPECT_THAT(
        output.lines(),
        ElementsAre("read1byte(OK:ch=2A:len=1)\n", "-- x -- send\n", "read1byte(OK:ch=6:len=1)\n",
                    "ACK read\n", "-- data -- send\n", "read1byte(OK:ch=6:len=1)\n", "Finish\n"));
    EXPECT_EQ(board.imagesReceived(), 1);
    EXPECT_THAT(board.lastImage(), ElementsAreArray(image));
    EXPECT_EQ(line.framingErrors(), 0);
    EXPECT_EQ(unit.channel(channel).open_count, 0);  // the port was closed
    EXPECT_THAT(unit.violations(), IsEmpty());
    unit.hardware().detach(line);
}

INSTANTIATE_TEST_SUITE_P(
    Points, TransferViaDriver,
    ::testing::Values(Transfer{1, "Hello, board!"},
                      // EUC-JP kanji and kana: two-byte glyphs, a longer frame
                      Transfer{2,
                               "\xC5\xEC\xB5\xFE\xA4\xCE\xA4\xB3\xA4\xF3\xA4\xCB\xA4\xC1\xA4\xCF"
                               " LED"},
                      Transfer{1, longestText()}));

// Boards that misbehave within the protocol, on the edge-triggered unit at
// 57,600 bit/s: the display command sees what the board sent, byte for byte.
struct BoardCase {
    const char* name;
    sim::BoardBehaviour behaviour;
    int result;                      // of sendFontImage
    std::vector<std::string> lines;  // the display command's output
    int imagesReceived;
};

std::vector<std::string> repeated(const std::vector<std::string>& part, int times,
                                  const std::string& last) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    all.push_back(last);
    return all;
}

const std::vector<std::string> kAccepted = {"read1byte(OK:ch=2A:len=1)\n",
                                            "-- x -- send\n",
                                            "read1byte(OK:ch=6:len=1)\n",
                                            "ACK read\n",
                                            "-- data -- send\n",
                                            "read1byte(OK:ch=6:len=1)\n",
                                            "Finish\n"};

class TransferViaDriverBoards : public ::testing::TestWithParam<BoardCase> {};

TEST_P(TransferViaDriverBoards, DisplayCommandSeesWhatTheBoardSent) {
    const BoardCase& c = GetParam();
    devicetest::SimulatedUnitDevice device;
    devicetest::BoundDevice bound(device);
    glowsim::SimulatedUnit& unit = device.unit();
    ASSERT_EQ(unit.hardware().gpio().peek(sim::GpioUnit::kIntTypeHigh) & 0xF000, 0x5000);
    sim::IndicatorBoard board(sim::optionsFor(c.behaviour));
    sim::BoardLine line(unit.hardware().uart(0), board, 57600);
    unit.hardware().attach(line);

    const int length = convFontImage("board", imageBuffer);
    const std::vector<std::uint8_t> image(imageBuffer, imageBuffer + length);
    StdoutCapture output;
    const int handle = openPort(1);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(sendFontImage(handle, length, 1), c.result);

    EXPECT_EQ(output.lines(), c.lines);
    EXPECT_EQ(board.imagesReceived(), c.imagesReceived);
    EXPECT_THAT(board.lastImage(), ElementsAreArray(image));
    EXPECT_EQ(line.framingErrors(), 0);
    EXPECT_EQ(unit.hardware().uart(0).overrunCount(), 0U);
    EXPECT_THAT(unit.violations(), IsEmpty());
    unit.hardware().detach(line);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, TransferViaDriverBoards,
    ::testing::Values(BoardCase{"WellBehaved", sim::BoardBehaviour::WellBehaved, 0, kAccepted, 1},
                      // 50 ms before every reply: the polls wait it out.
                      BoardCase{"Slow", sim::BoardBehaviour::SlowReplies, 0, kAccepted, 1},
                      // ACK and 0x41 arrive together; read1byte keeps the last byte read, so
                      // every attempt fails although the board took every frame.
                      BoardCase{
                          "StrayByte", sim::BoardBehaviour::StrayAfterAck, -1,
                          repeated({"read1byte(OK:ch=2A:len=1)\n", "-- x -- send\n",
                                    "read1byte(OK:ch=6:len=1)\n", "ACK read\n", "-- data -- send\n",
                                    "read1byte(OK:ch=41:len=2)\n", "reOpen(4)\n"},
                                   3, "retry=3 error\n"),
                          3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TransferViaDriverAtWrongSpeed, BoardListeningAtAnotherRateGetsNoImage) {
    // A board at 9,600 bit/s: its line is up only while the port runs at the
    // open's 9,600 bit/s; the set-speed request takes the UART to 57,600 bit/s
    // and the board's line down, so every attempt fails.
    devicetest::SimulatedUnitDevice device;
    devicetest::BoundDevice bound(device);
    glowsim::SimulatedUnit& unit = device.unit();
    sim::IndicatorBoard board;
    sim::BoardLine line(unit.hardware().uart(0), board, 9600);
    unit.hardware().attach(line);

    const int length = convFontImage("slow board", imageBuffer);
    const int handle = openPort(1);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(sendFontImage(handle, length, 1), -1);
    EXPECT_EQ(board.imagesReceived(), 0);
    EXPECT_THAT(unit.violations(), IsEmpty());
    unit.hardware().detach(line);
}

}  // namespace
