// The line between a UART and its board: when the board's line is up, when its
// replies reach the UART, and what it makes of bytes sent at another rate.
#include "sim/board_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/serial_frame.h"
#include "sim/unit_hardware.h"

namespace sim {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint32_t kData = 0x0, kIer = 0x2, kLcr = 0x6, kMcr = 0x8;
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint16_t kDivisor57600 = 16;
constexpr std::uint16_t kDivisor9600 = 96;
const std::uint64_t kCharacterNs = characterTimeNs(57600);

// A board on channel 0's UART, the line attached to the unit's clock. The UART
// starts at the board's rate with its modem control lines down.
class LineOnUnit {
  public:
    explicit LineOnUnit(IndicatorBoardOptions options = {})
        : board(options), line(hardware.uart(0), board) {
        hardware.attach(line);
        setDivisor(kDivisor57600);
    }
    ~LineOnUnit() { hardware.detach(line); }

    void setDivisor(std::uint16_t divisor) {
        uart().write16(kLcr, 0x80);
        uart().write16(kData, divisor & 0xFF);
        uart().write16(kIer, divisor >> 8);
        uart().write16(kLcr, 0x03);
    }
    void setModemControl(std::uint8_t mcr) { uart().write16(kMcr, mcr); }

    // Sends one byte through the UART and runs until its stop bit has left.
    void send(std::uint8_t value) {
        uart().write16(kData, value);
        runTo(hardware.now() + kCharacterNs);
    }

    // Runs the unit's clock event by event up to ns, taking each byte the UART
    // receives as it completes.
    void runTo(std::uint64_t ns) {
        for (;;) {
            const std::uint64_t next =
                std::max(std::min(hardware.nextEventTime(), ns), hardware.now());
            hardware.advanceTo(next);
            if (uart().lineStatus() & kLsrDataReady)
                received.push_back(static_cast<std::uint8_t>(uart().read16(kData)));
            if (next >= ns) return;
        }
    }

    Uart16550& uart() { return hardware.uart(0); }

    UnitHardware hardware{0x8000};
    IndicatorBoard board;
    BoardLine line;
    std::vector<std::uint8_t> received;
};

TEST(BoardLineTest, ReadyByteStartsWhenDtrAndRtsAreBothUp) {
    LineOnUnit unit;
    unit.setModemControl(0x0A);  // RTS and OUT2 only: the first step of open
    unit.runTo(1'000'000);
    EXPECT_THAT(unit.received, IsEmpty());
    EXPECT_EQ(unit.line.nextEventTime(), kNoEvent);
    unit.setModemControl(0x0B);  // DTR raised as well
    unit.runTo(2'000'000);
    EXPECT_THAT(unit.received, ElementsAre(0x2A));
}

TEST(BoardLineTest, RepliesFollowWhatTheUartSent) {
    LineOnUnit unit(optionsFor(BoardBehaviour::StrayAfterAck));
    unit.setModemControl(0x0B);
    unit.runTo(1'000'000);
    // The board answers the moment the request's stop bit has left.
    unit.line.carryFromUnit(LineByte{0x78, 57600, 5'000'000});
    EXPECT_EQ(unit.line.nextEventTime(), 5'000'000u);
    unit.runTo(6'000'000);
    for (const std::uint8_t byte : {0x05, 0x00, 0x02, 0xAB, 0xCD}) unit.send(byte);
    unit.runTo(unit.hardware.now() + 3 * kCharacterNs);
    // ACK to the request, then ACK to the frame and the stray byte behind it.
    EXPECT_THAT(unit.received, ElementsAre(0x2A, 0x06, 0x06, 0x41));
    EXPECT_THAT(unit.board.lastImage(), ElementsAre(0xAB, 0xCD));
}

TEST(BoardLineTest, SlowBoardRepliesAreHandedOverWhenDue) {
    LineOnUnit unit(optionsFor(BoardBehaviour::SlowReplies));
    unit.runTo(1'000'000);
    unit.setModemControl(0x0B);
    const std::uint64_t due = unit.line.nextEventTime();
    ASSERT_NE(due, kNoEvent);
    EXPECT_GT(due, 1'000'000u);
    unit.runTo(due - 1000);
    EXPECT_EQ(unit.line.nextEventTime(), due) << "handed over early";
    unit.runTo(due);
    EXPECT_EQ(unit.line.nextEventTime(), kNoEvent) << "not handed over when due";
    unit.runTo(due + kCharacterNs);
    EXPECT_THAT(unit.received, ElementsAre(0x2A));
}

TEST(BoardLineTest, ReleaseDropsPendingRepliesAndReopenAnnouncesAgain) {
    LineOnUnit unit(optionsFor(BoardBehaviour::SlowReplies));
    unit.setModemControl(0x0B);
    unit.runTo(1'000'000);
    unit.setModemControl(0x01);  // release: DTR stays, RTS drops
    EXPECT_FALSE(unit.line.lineUp());
    EXPECT_EQ(unit.line.nextEventTime(), kNoEvent);
    unit.runTo(200'000'000);
    EXPECT_THAT(unit.received, IsEmpty());
    unit.setModemControl(0x0B);
    unit.runTo(400'000'000);
    EXPECT_THAT(unit.received, ElementsAre(0x2A));
}

TEST(BoardLineTest, LineComesUpOnlyAtTheBoardsRate) {
    LineOnUnit unit;
    unit.setDivisor(kDivisor9600);  // what open programs
    unit.setModemControl(0x0B);
    unit.runTo(1'000'000);
    EXPECT_FALSE(unit.line.lineUp());
    EXPECT_THAT(unit.received, IsEmpty());
    unit.setDivisor(kDivisor57600);  // the set-speed request
    EXPECT_TRUE(unit.line.lineUp());
    unit.runTo(1'500'000);
    EXPECT_THAT(unit.received, ElementsAre(0x2A));
    unit.setDivisor(kDivisor9600);  // leaving the board's rate takes the line down
    EXPECT_FALSE(unit.line.lineUp());
    EXPECT_THAT(unit.board.events(), Contains("line down"));
}

TEST(BoardLineTest, ByteSentAtAnotherRateIsNotTakenAsARequest) {
    LineOnUnit unit;
    unit.setModemControl(0x0B);
    unit.runTo(1'000'000);
    unit.line.carryFromUnit(LineByte{0x78, 9600, 1'000'000});
    unit.runTo(2'000'000);
    EXPECT_THAT(unit.received, ElementsAre(0x2A));  // no ACK
    unit.line.carryFromUnit(LineByte{0x78, 57600, 2'000'000});
    unit.runTo(3'000'000);
    EXPECT_THAT(unit.received, ElementsAre(0x2A, 0x06));
}

struct RateCase {
    const char* name;
    std::uint8_t sent;
    std::uint64_t senderRate;
    std::string boardEvent;  // what the board makes of it first; empty for nothing
    int framingErrors;
};

TEST(BoardLineTest, BoardSamplesBytesAtItsOwnRate) {
    // A 9,600 bit/s bit lasts six of the board's: the board's samples of the
    // first five data bits all land in the start bit.
    const RateCase cases[] = {
        {"SameRateExact", 0x78, 57600, "request", 0},
        {"SlowSenderGarbled", 0xFF, 9600, "unexpected E0", 0},
        {"SlowSenderStopBitReadsZero", 0x78, 9600, "", 1},
    };
    for (const RateCase& c : cases) {
        LineOnUnit unit;
        unit.setModemControl(0x0B);
        unit.runTo(1'000'000);
        const std::size_t eventsBefore = unit.board.events().size();
        unit.line.carryFromUnit(LineByte{c.sent, c.senderRate, 1'000'000});
        const std::vector<std::string>& events = unit.board.events();
        const std::string firstNew = events.size() > eventsBefore ? events[eventsBefore] : "";
        EXPECT_EQ(firstNew, c.boardEvent) << c.name;
        EXPECT_EQ(unit.line.framingErrors(), c.framingErrors) << c.name;
    }
}

}  // namespace
}  // namespace sim
