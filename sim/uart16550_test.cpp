// The UART model where the driver relies on it: 16450-mode overrun, IIR
// priority, the THR-empty interrupt rules, the OUT2-gated interrupt line,
// line timing and garbling at a mismatched rate.
#include "sim/uart16550.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "sim/serial_frame.h"

namespace sim {
namespace {

using ::testing::ElementsAre;

constexpr std::uint32_t kData = 0x0, kIer = 0x2, kIir = 0x4, kLcr = 0x6, kMcr = 0x8, kLsr = 0xA,
                        kMsr = 0xC;

void setDivisor(Uart16550& uart, std::uint16_t divisor) {
    uart.write16(kLcr, 0x80);
    uart.write16(kData, divisor & 0xFF);
    uart.write16(kIer, divisor >> 8);
    uart.write16(kLcr, 0x03);
}

class UartModel : public ::testing::Test {
  protected:
    void SetUp() override {
        setDivisor(uart, 16);  // 57,600 bit/s
        uart.setTransmitSink([this](const LineByte& b) { line.push_back(b); });
    }
    void receive(std::uint8_t value) {
        uart.receiveFromLine(value, 57600);
        uart.advanceTo(uart.nextEventTime());
    }
    Uart16550 uart;
    std::vector<LineByte> line;
};

TEST_F(UartModel, ReadsCarryRegisterInLowByteOnly) {
    receive(0xA5);
    EXPECT_EQ(uart.read16(kLsr), 0x61);
    EXPECT_EQ(uart.read16(kData), 0x00A5);
    uart.write16(kMcr, 0xFF0B);
    EXPECT_EQ(uart.read16(kMcr), 0x000B);
}

// 16450-mode overrun: a character that completes while RBR holds an unread
// one replaces it and sets OE; only a read of LSR clears OE.
struct ReceiverStep {
    enum Kind { Arrives, ReadRbr, ReadLsr } kind;
    std::uint8_t value;  // Arrives: the byte; ReadRbr: expected byte; ReadLsr: expected OE|DR
};
struct OverrunCase {
    const char* name;
    std::vector<ReceiverStep> steps;
};

class Overrun : public UartModel, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(Overrun, NewestCharacterIsKeptAndOverrunReportedOnce) {
    const auto& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ReceiverStep& s = steps[i];
        switch (s.kind) {
            case ReceiverStep::Arrives:
                receive(s.value);
                break;
            case ReceiverStep::ReadRbr:
                EXPECT_EQ(uart.read16(kData), s.value) << "step " << i;
                break;
            case ReceiverStep::ReadLsr:
                EXPECT_EQ(uart.read16(kLsr) & 0x03, s.value) << "step " << i;
                break;
        }
    }
    std::uint64_t arrived = 0, taken = 0;
    for (const ReceiverStep& s : steps) {
        arrived += s.kind == ReceiverStep::Arrives;
        taken += s.kind == ReceiverStep::ReadRbr;
    }
    EXPECT_EQ(uart.overrunCount(), arrived - taken);  // every character not taken was destroyed
}

constexpr auto kArrives = ReceiverStep::Arrives;
constexpr auto kReadRbr = ReceiverStep::ReadRbr;
constexpr auto kReadLsr = ReceiverStep::ReadLsr;
constexpr std::uint8_t kDr = 0x01, kOe = 0x02;

INSTANTIATE_TEST_SUITE_P(
    Cases, Overrun,
    ::testing::Values(OverrunCase{"SecondReplacesFirst",
                                  {{kArrives, 0x11},
                                   {kArrives, 0x22},
                                   {kReadLsr, kDr | kOe},
                                   {kReadLsr, kDr},  // the first LSR read cleared OE
                                   {kReadRbr, 0x22},
                                   {kReadLsr, 0}}},
                      OverrunCase{"LastOfThreeIsKept",
                                  {{kArrives, 0x11},
                                   {kArrives, 0x22},
                                   {kArrives, 0x33},
                                   {kReadRbr, 0x33},
                                   {kReadLsr, kOe},
                                   {kReadLsr, 0}}},
                      OverrunCase{"ReadInBetweenIsNoOverrun",
                                  {{kArrives, 0x11},
                                   {kReadRbr, 0x11},
                                   {kArrives, 0x22},
                                   {kReadLsr, kDr},
                                   {kReadRbr, 0x22}}},
                      // Looking at LSR is not taking the character: the next still overruns.
                      OverrunCase{"LsrReadDoesNotTakeTheCharacter",
                                  {{kArrives, 0x11},
                                   {kReadLsr, kDr},
                                   {kArrives, 0x22},
                                   {kReadLsr, kDr | kOe},
                                   {kReadRbr, 0x22}}},
                      // Reading RBR takes the character but leaves OE for LSR to report.
                      OverrunCase{"RbrReadLeavesOverrunForLsr",
                                  {{kArrives, 0x11},
                                   {kArrives, 0x22},
                                   {kReadRbr, 0x22},
                                   {kReadLsr, kOe},
                                   {kReadLsr, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartModel, IirReportsHighestPrioritySourceFirst) {
    uart.write16(kIer, 0x0F);
    uart.setModemInputs(0x10);         // CTS changes: modem status
    uart.receiveFromLine(0xAA, 9600);  // six times too slow: stop bit sampled as 0
    uart.advanceTo(uart.nextEventTime());

    EXPECT_EQ(uart.read16(kIir), 0x06);  // line status
    uart.read16(kLsr);
    EXPECT_EQ(uart.read16(kIir), 0x04);  // received data
    uart.read16(kData);
    EXPECT_EQ(uart.read16(kIir), 0x02);  // THR empty, cleared by this read
    EXPECT_EQ(uart.read16(kIir), 0x00);  // modem status
    EXPECT_EQ(uart.read16(kMsr), 0x11);
    EXPECT_EQ(uart.read16(kIir), 0x01);  // nothing pending
}

TEST_F(UartModel, ThrEmptyInterruptRules) {
    EXPECT_EQ(uart.read16(kIir), 0x01);  // not enabled: not reported
    uart.write16(kIer, 0x03);            // enabling while THR is empty arms it
    EXPECT_EQ(uart.read16(kIir), 0x02);
    EXPECT_EQ(uart.read16(kIir), 0x01);  // reading IIR cleared it
    uart.write16(kIer, 0x03);            // re-armed by setting the bit again
    EXPECT_EQ(uart.read16(kIir), 0x02);

    uart.write16(kData, 0x01);  // straight on to the idle shift register: THR empty again
    EXPECT_EQ(uart.read16(kLsr) & 0x60, 0x20);
    EXPECT_EQ(uart.read16(kIir), 0x02);
    uart.write16(kData, 0x02);  // waits in THR: no source
    EXPECT_EQ(uart.read16(kLsr) & 0x60, 0x00);
    EXPECT_EQ(uart.read16(kIir), 0x01);

    uart.advanceTo(uart.nextEventTime());  // 0x01 on the line, 0x02 moves on
    EXPECT_EQ(uart.read16(kIir), 0x02);
    uart.write16(kData, 0x03);  // writing THR clears the source
    EXPECT_EQ(uart.read16(kIir), 0x01);
    uart.advanceTo(uart.nextEventTime());
    uart.advanceTo(uart.nextEventTime());
    EXPECT_EQ(uart.read16(kLsr) & 0x60, 0x60);  // TEMT: all sent
    EXPECT_EQ(line.size(), 3U);
}

TEST_F(UartModel, InterruptLineNeedsOut2) {
    uart.write16(kIer, 0x01);
    receive(0x42);
    EXPECT_FALSE(uart.interruptAsserted());
    uart.write16(kMcr, 0x0B);
    EXPECT_TRUE(uart.interruptAsserted());
    uart.read16(kData);
    EXPECT_FALSE(uart.interruptAsserted());
}

TEST_F(UartModel, ModemControlChangesReachTheLineSide) {
    std::vector<std::uint8_t> seen;
    uart.setModemControlSink([&](std::uint8_t bits, std::uint64_t) { seen.push_back(bits); });
    uart.write16(kMcr, 0x0A);
    uart.write16(kMcr, 0x0B);
    uart.write16(kMcr, 0x03);  // OUT2 alone is no line change
    uart.write16(kMcr, 0x01);
    EXPECT_THAT(seen, ElementsAre(0x02, 0x03, 0x01));
}

TEST_F(UartModel, BitRateChangesReachTheLineSide) {
    std::vector<std::uint64_t> seen;
    uart.setBitRateSink([&](std::uint64_t rate, std::uint64_t) { seen.push_back(rate); });
    setDivisor(uart, 96);  // 9,600 bit/s: DLL changes, DLM stays 0
    setDivisor(uart, 96);  // the same divisor again is no change
    uart.write16(kLcr, 0x80);
    uart.write16(kIer, 0x01);   // DLM: divisor 0x0160
    uart.write16(kData, 0x00);  // DLL: divisor 0x0100
    uart.write16(kLcr, 0x03);
    EXPECT_THAT(seen, ElementsAre(9600, 2618, 3600));
}

TEST_F(UartModel, DivisorLatchHidesDataAndIer) {
    uart.write16(kLcr, 0x80);
    uart.write16(kData, 0x10);  // DLL, not THR
    uart.write16(kIer, 0x00);   // DLM, not IER
    EXPECT_EQ(uart.read16(kData), 0x10);
    uart.write16(kLcr, 0x03);
    EXPECT_EQ(uart.nextEventTime(), kNoEvent);  // nothing was sent
}

TEST_F(UartModel, SendsOneByteEveryCharacterTimeAt57600) {
    // 10 bits at 57,600 bit/s: 173,611 ns (173.6 us) a byte.
    for (std::uint8_t b = 1; b <= 5; ++b) {
        while ((uart.read16(kLsr) & 0x20) == 0) uart.advanceTo(uart.nextEventTime());
        uart.write16(kData, b);
    }
    uart.advanceTo(10'000'000);
    ASSERT_EQ(line.size(), 5U);
    for (std::size_t i = 0; i < line.size(); ++i) {
        EXPECT_EQ(line[i].value, i + 1);
        EXPECT_EQ(line[i].bitRate, 57600U);
        EXPECT_EQ(line[i].endTimeNs, (i + 1) * 173'611U);
    }
}

TEST_F(UartModel, ReceivedByteIsPresentedAfterItsCharacterTime) {
    uart.advanceTo(1000);
    uart.receiveFromLine(0x7E, 57600);
    uart.receiveFromLine(0x7F, 57600);
    uart.advanceTo(1000 + 173'610);
    EXPECT_EQ(uart.read16(kLsr) & 0x01, 0);
    uart.advanceTo(1000 + 173'611);
    EXPECT_EQ(uart.read16(kData), 0x7E);
    uart.advanceTo(1000 + 2 * 173'611);
    EXPECT_EQ(uart.read16(kData), 0x7F);
}

TEST(SerialFrame, MatchingRatesReadEveryByteExactly) {
    for (unsigned v = 0; v < 256; ++v) {
        for (std::uint64_t rate : {75ULL, 9600ULL, 57600ULL, 115200ULL}) {
            const SampledByte s = sampleFrame(static_cast<std::uint8_t>(v), rate, rate);
            EXPECT_EQ(s.value, v);
            EXPECT_FALSE(s.framingError);
        }
        // Two per cent apart still samples inside every bit.
        EXPECT_EQ(sampleFrame(static_cast<std::uint8_t>(v), 57600, 56448).value, v);
    }
}

TEST(SerialFrame, MismatchedRatesGarble) {
    struct Case {
        std::uint64_t sender, receiver;
    };
    for (Case c : {Case{9600, 57600}, Case{57600, 9600}, Case{57600, 38400}, Case{115200, 57600}}) {
        int intact = 0;
        for (unsigned v = 0; v < 256; ++v) {
            const SampledByte s = sampleFrame(static_cast<std::uint8_t>(v), c.sender, c.receiver);
            if (s.value == v && !s.framingError) ++intact;
        }
        EXPECT_LT(intact, 8) << c.sender << " -> " << c.receiver;
    }
}

TEST_F(UartModel, ByteSentAtAnotherRateArrivesGarbled) {
    uart.receiveFromLine(0x78, 9600);
    uart.advanceTo(uart.nextEventTime());
    const std::uint16_t lsr = uart.read16(kLsr);
    const std::uint16_t value = uart.read16(kData);
    EXPECT_TRUE(value != 0x78 || (lsr & 0x08) != 0) << std::hex << value << " " << lsr;
    EXPECT_EQ(characterTimeNs(9600), 1'041'667U);
}

}  // namespace
}  // namespace sim
