// The line between a UART and its board: when replies are handed to the UART,
// and line up and down from the modem control lines.

#include "board_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for a UART: it records each reply handed to it and lets a test set the modem control
// register and bit rate directly, starting at the board's rate with all lines down.
class FakeUart : public UartLineSide {
public:
    void startReceiving(std::uint8_t value, std::uint64_t bitRate) override
    {
        received.push_back(value);
        // Every reply must come at the board's rate, since exchange always passes kBoardBitRate.
        EXPECT_EQ(bitRate, BoardLine::kBoardBitRate);
    }
    std::uint8_t modemControl() const override { return mcr; }
    std::uint64_t bitRate() const override { return rate; }

    std::vector<std::uint8_t> received;
    std::uint8_t mcr = 0;
    std::uint64_t rate = 57600;
};

TEST(BoardLineTest, ReadyByteStartsWhenDtrAndRtsAreBothUp)
{
    sim::IndicatorBoard board;
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0A;  // RTS and OUT2 only: the first step of open
    // 0x0A lacks DTR (0x01), so masking with 0x03 gives 0x02 and the line stays down.
    line.exchange(1'000'000);
    EXPECT_TRUE(uart.received.empty());
    EXPECT_FALSE(line.nextHandOverNs().has_value());
    uart.mcr = 0x0B;  // DTR raised as well
    line.exchange(2'000'000);
    EXPECT_EQ(uart.received, std::vector<std::uint8_t>{0x2A});
}

TEST(BoardLineTest, RepliesFollowWhatTheUartSent)
{
    sim::IndicatorBoard board(sim::optionsFor(sim::BoardBehaviour::StrayAfterAck));
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0B;
    line.exchange(0);
    // A request whose stop bit left at 5 ms gets its answer scheduled at 5,000 µs, reported as
    // 5,000,000 ns.
    line.boardSent(5'000'000, 0x78, 57600);
    EXPECT_EQ(line.nextHandOverNs(), 5'000'000u);
    line.exchange(5'000'000);
    // All five frame bytes arrive at the same instant, and the board takes them in call order.
    for (const std::uint8_t byte : {0x05, 0x00, 0x02, 0xAB, 0xCD})
        line.boardSent(9'000'000, byte, 57600);
    line.exchange(9'000'000);
    // ACK to the request, then ACK to the frame and the stray byte behind it.
    EXPECT_EQ(uart.received, (std::vector<std::uint8_t>{0x2A, 0x06, 0x06, 0x41}));
    EXPECT_EQ(board.lastImage(), (std::vector<std::uint8_t>{0xAB, 0xCD}));
}

TEST(BoardLineTest, SlowBoardRepliesAreHandedOverWhenDue)
{
    sim::IndicatorBoard board(sim::optionsFor(sim::BoardBehaviour::SlowReplies));
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0B;
    line.exchange(1'000'000);
    ASSERT_TRUE(line.nextHandOverNs().has_value());
    const std::uint64_t due = *line.nextHandOverNs();
    EXPECT_GT(due, 1'000'000u);
    // One microsecond short of due, so the reply must still be held back.
    line.exchange(due - 1000);
    EXPECT_TRUE(uart.received.empty());
    line.exchange(due);
    EXPECT_EQ(uart.received, std::vector<std::uint8_t>{0x2A});
}

TEST(BoardLineTest, ReleaseDropsPendingRepliesAndReopenAnnouncesAgain)
{
    sim::IndicatorBoard board(sim::optionsFor(sim::BoardBehaviour::SlowReplies));
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0B;
    line.exchange(0);
    // 0x01 masked with 0x03 is 0x01, not 0x03, so this exchange takes the line down and the
    // pending slow ready byte is dropped.
    uart.mcr = 0x01;  // release: DTR stays, RTS drops
    line.exchange(1'000'000);
    EXPECT_FALSE(line.nextHandOverNs().has_value());
    line.exchange(200'000'000);
    EXPECT_TRUE(uart.received.empty());
    uart.mcr = 0x0B;
    // Raising the line again schedules a new slow ready byte, and the exchange at 400 ms hands it
    // over exactly once.
    line.exchange(300'000'000);
    line.exchange(400'000'000);
    EXPECT_EQ(uart.received, std::vector<std::uint8_t>{0x2A});
}

TEST(BoardLineTest, LineComesUpOnlyAtTheBoardsSpeed)
{
    sim::IndicatorBoard board;
    FakeUart uart;
    BoardLine line(board, uart);
    // At 9,600 bit/s the line stays down even with DTR and RTS raised, so no ready byte is sent.
    uart.rate = 9600;  // what open programs
    uart.mcr = 0x0B;
    line.exchange(1'000'000);
    EXPECT_TRUE(uart.received.empty());
    uart.rate = 57600;  // the set-speed request
    line.exchange(1'500'000);
    EXPECT_EQ(uart.received, std::vector<std::uint8_t>{0x2A});
}

TEST(BoardLineTest, ByteSentAtAnotherSpeedIsNotTakenAsARequest)
{
    sim::IndicatorBoard board;
    FakeUart uart;
    BoardLine line(board, uart);
    uart.mcr = 0x0B;
    line.exchange(0);
    // Resampled at 57,600 bit/s, a byte sent at 9,600 bit/s is not recognised as a request, so no
    // ACK follows.
    line.boardSent(1'000'000, 0x78, 9600);
    line.exchange(1'000'000);
    EXPECT_EQ(uart.received, std::vector<std::uint8_t>{0x2A});  // no ACK
    line.boardSent(2'000'000, 0x78, 57600);
    line.exchange(2'000'000);
    EXPECT_EQ(uart.received, (std::vector<std::uint8_t>{0x2A, 0x06}));
}

}  // namespace
