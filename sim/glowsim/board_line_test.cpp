// The line between a UART and its board: timing of replies at the programmed
// speed, line up and down from the modem control lines.

#include "board_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

constexpr std::uint64_t kByteNs = 173'611;  // 10 bits at 57,600 bit/s

class FakeUart : public UartLineSide {
public:
    std::optional<SentByte> takeSent() override
    {
        if (sent.empty())
            return std::nullopt;
        const SentByte byte = sent.front();
        sent.pop_front();
        return byte;
    }
    void receiveFromLine(std::uint8_t value) override { received.push_back(value); }
    std::uint8_t modemControl() const override { return mcr; }
    std::uint64_t byteTimeNs() const override { return byteNs; }

    std::deque<SentByte> sent;
    std::vector<std::uint8_t> received;
    std::uint8_t mcr = 0;
    std::uint64_t byteNs = kByteNs;
};

TEST(BoardLineTest, OpenSequenceBringsTheReadyByteOneCharacterLater)
{
    sim::IndicatorBoard board;
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0A;  // RTS and OUT2 only: the first step of open
    line.exchange(1'000'000);
    EXPECT_FALSE(line.nextArrivalNs().has_value());
    uart.mcr = 0x0B;  // DTR raised as well
    line.exchange(2'000'000);
    ASSERT_TRUE(line.nextArrivalNs().has_value());
    EXPECT_EQ(*line.nextArrivalNs(), 2'000'000 + kByteNs);
    line.exchange(2'000'000 + kByteNs - 1);
    EXPECT_TRUE(uart.received.empty());
    line.exchange(2'000'000 + kByteNs);
    EXPECT_EQ(uart.received, std::vector<std::uint8_t>{0x2A});
}

TEST(BoardLineTest, RepliesFollowSentBytesAndQueueBehindEachOther)
{
    sim::IndicatorBoard board(sim::optionsFor(sim::BoardBehaviour::StrayAfterAck));
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0B;
    line.exchange(0);
    line.exchange(kByteNs);  // ready byte in
    // Request byte, then a frame of two image bytes, finishing at 10 ms.
    uart.sent = {{5'000'000, 0x78}};
    line.exchange(5'000'000);
    line.exchange(5'000'000 + kByteNs);
    uart.sent = {{9'000'000, 0x05}, {9'200'000, 0x00}, {9'400'000, 0x02}, {9'600'000, 0xAB},
                 {10'000'000, 0xCD}};
    line.exchange(10'000'000);
    EXPECT_EQ(uart.received, (std::vector<std::uint8_t>{0x2A, 0x06}));
    line.exchange(10'000'000 + kByteNs);
    EXPECT_EQ(uart.received, (std::vector<std::uint8_t>{0x2A, 0x06, 0x06}));
    // The stray byte cannot start before the ACK has left the line.
    line.exchange(10'000'000 + 2 * kByteNs - 1);
    EXPECT_EQ(uart.received.size(), 3u);
    line.exchange(10'000'000 + 2 * kByteNs);
    EXPECT_EQ(uart.received.back(), 0x41);
    EXPECT_EQ(board.lastImage(), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

TEST(BoardLineTest, DroppingRtsCutsTheReplyInFlight)
{
    sim::IndicatorBoard board;
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0B;
    line.exchange(0);
    uart.mcr = 0x01;  // release: DTR stays, RTS drops
    line.exchange(kByteNs);
    EXPECT_TRUE(uart.received.empty());
    EXPECT_FALSE(line.nextArrivalNs().has_value());
    uart.mcr = 0x0B;  // the next open brings a fresh ready byte
    line.exchange(5'000'000);
    line.exchange(5'000'000 + kByteNs);
    EXPECT_EQ(uart.received, std::vector<std::uint8_t>{0x2A});
}

TEST(BoardLineTest, SlowerDivisorMeansLongerCharacters)
{
    sim::IndicatorBoard board;
    FakeUart uart;
    uart.byteNs = 6 * kByteNs;  // 9,600 bit/s, as open leaves it
    BoardLine line(board, uart);
    uart.mcr = 0x0B;
    line.exchange(0);
    EXPECT_EQ(line.nextArrivalNs(), 6 * kByteNs);
}

}  // namespace
