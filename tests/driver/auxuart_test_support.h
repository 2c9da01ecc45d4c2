// Shared set-up of the auxuart tests: a simulated unit with the module
// loaded, far ends on both UART lines, and helpers that move bytes in
// virtual time. Every test ends by checking the unit saw no rule breaks.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/auxuart_abi.h"
#include "glowsim/simulated_unit.h"

namespace auxuart_test {

inline constexpr unsigned kSetSpeed = XUART_SET_SPEED;
inline constexpr unsigned kShowDivisor = XUART_SHOW_DIVISOR;
inline constexpr unsigned kBytesWaiting = XUART_RX_WAITING;

inline constexpr std::uint64_t kUartBase[2] = {0xBE000000, 0xBE800000};
inline constexpr std::uint64_t kGpioStatus = 0xAB000314;

inline constexpr std::uint64_t uartReg(unsigned channel, unsigned offset) {
    return kUartBase[channel] + offset;
}

// Checks the ring invariants of one ring: indices in range, count in range,
// count = distance from out to in.
inline ::testing::AssertionResult ringConsistent(int in, int out, int count) {
    if (in < 0 || in > 255 || out < 0 || out > 255 || count < 0 || count > 256 ||
        (out + count) % 256 != in) {
        return ::testing::AssertionFailure() << "in " << in << " out " << out << " count " << count;
    }
    return ::testing::AssertionSuccess();
}

inline std::vector<std::uint8_t> sequence(int first, int last) {
    std::vector<std::uint8_t> bytes;
    for (int i = first; i <= last; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return bytes;
}

// The unit wired for tests: far-end capture on both lines.
class Bench {
  public:
    explicit Bench(glowsim::SimulatedUnit& unit) : unit_(unit) {
        for (unsigned ch = 0; ch < 2; ++ch) {
            unit.hardware().uart(ch).setTransmitSink(
                [this, ch](const sim::LineByte& b) { sent[ch].push_back(b.value); });
        }
    }

    // The far end sends `bytes` back to back at the UART's present rate;
    // returns when the last has arrived (interrupts served on the way).
    void farEndSends(unsigned ch, const std::vector<std::uint8_t>& bytes) {
        sim::Uart16550& uart = unit_.hardware().uart(ch);
        for (std::uint8_t b : bytes) uart.receiveFromLine(b, uart.bitRate());
        runUntilQuiet();
    }

    // Runs virtual time until no UART has anything left in progress.
    void runUntilQuiet() {
        for (std::uint64_t next = unit_.hardware().nextEventTime(); next != sim::kNoEvent;
             next = unit_.hardware().nextEventTime()) {
            unit_.advanceTo(next);
        }
    }

    int readAll(int fd, std::vector<std::uint8_t>& out, std::uint32_t count) {
        std::vector<std::uint8_t> buffer(count);
        const int n = unit_.readInto(fd, buffer);
        if (n > 0) out.insert(out.end(), buffer.begin(), buffer.begin() + n);
        return n;
    }

    std::vector<std::uint8_t> sent[2];  // bytes each UART put on its line

  private:
    glowsim::SimulatedUnit& unit_;
};

// A unit (board variant 0x8000) with the module loaded.
class LoadedUnit : public ::testing::Test {
  protected:
    LoadedUnit() : bench(unit) {}
    void SetUp() override {
        ASSERT_EQ(unit.loadModule(), 0);
        unit.log().clear();
    }
    void TearDown() override { EXPECT_THAT(unit.violations(), ::testing::IsEmpty()); }

    int openChannel(unsigned ch) {
        const int fd = unit.open(ch);
        EXPECT_GE(fd, 0);
        return fd;
    }
    xuart_channel& channel(unsigned ch) { return unit.channel(ch); }

    glowsim::SimulatedUnit unit;
    Bench bench;
};

// A loaded unit with channel Ch open and the log cleared: the starting point
// of tests that work on one open channel.
template <unsigned Ch>
class OpenChannel : public LoadedUnit {
  protected:
    void SetUp() override {
        LoadedUnit::SetUp();
        fd = openChannel(Ch);
        unit.log().clear();
    }
    int fd = -1;
};

}  // namespace auxuart_test
