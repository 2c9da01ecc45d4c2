// The device's shared numbers against the values the target's programs and
// device nodes were built with, written out here as plain literals: a wrong
// shared constant would otherwise pass every test that uses it on both sides.
#include "driver/auxuart_abi.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

// MIPS ioctl layout: direction in bits 31..29 (1 none, 2 read, 4 write), size
// in bits 28..16, type in 15..8, number in 7..0.
constexpr unsigned long mipsIoctl(unsigned direction, unsigned size, char type, unsigned number) {
    return static_cast<unsigned long>(direction) << 29 | static_cast<unsigned long>(size) << 16 |
           static_cast<unsigned long>(static_cast<unsigned char>(type)) << 8 | number;
}

TEST(AuxuartAbi, NumbersAreTheTargetsValues) {
    struct Case {
        const char* name;
        unsigned long shared;
        unsigned long literal;
    };
    for (const Case& c : {Case{"major", XUART_MAJOR, 99}, Case{"channels", XUART_CHANNELS, 2},
                          Case{"set speed", XUART_SET_SPEED, 0x20007800},
                          Case{"show divisor", XUART_SHOW_DIVISOR, 0x40047801},
                          Case{"bytes waiting", XUART_RX_WAITING, 0x40047802},
                          Case{"open speed code", XUART_OPEN_SPEED_CODE, 7},
                          Case{"board speed code", XUART_BOARD_SPEED_CODE, 10},
                          Case{"target EALREADY", XUART_TARGET_EALREADY, 149}}) {
        EXPECT_EQ(c.shared, c.literal) << c.name;
    }
    EXPECT_EQ(std::string(XUART_NODE_POINT1), "/dev/auxuart1");
    EXPECT_EQ(std::string(XUART_NODE_POINT2), "/dev/auxuart2");
}

// The UART's divisor latch values of speed codes 0-11 on the board's
// 14.7456 MHz clock, as the unit's programs were built with them.
TEST(AuxuartAbi, SpeedCodesGiveTheBoardClocksDivisors) {
#define RATE_ENTRY(rate) rate,
    const unsigned long rates[] = {XUART_SPEED_RATES(RATE_ENTRY)};
#undef RATE_ENTRY
    const unsigned long divisors[] = {12288, 6144, 3072, 1536, 768, 384, 192, 96, 48, 24, 16, 8};
    ASSERT_EQ(std::size(rates), std::size(divisors));
    for (std::size_t code = 0; code < std::size(rates); ++code) {
        EXPECT_EQ(XUART_BAUD_BASE % rates[code], 0u) << code;
        EXPECT_EQ(XUART_BAUD_BASE / rates[code], divisors[code]) << code;
    }
    EXPECT_EQ(rates[XUART_OPEN_SPEED_CODE], 9600u);
    EXPECT_EQ(rates[XUART_BOARD_SPEED_CODE], 57600u);
}

TEST(AuxuartAbi, RequestsFollowTheMipsIoctlLayout) {
    EXPECT_EQ(XUART_SET_SPEED, mipsIoctl(1, 0, 'x', 0)) << "_IO('x', 0)";
    EXPECT_EQ(XUART_SHOW_DIVISOR, mipsIoctl(2, sizeof(int), 'x', 1)) << "_IOR('x', 1, int)";
    EXPECT_EQ(XUART_RX_WAITING, mipsIoctl(2, sizeof(int), 'x', 2)) << "_IOR('x', 2, int)";
}

}  // namespace
