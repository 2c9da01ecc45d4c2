// GPIO interrupt status (trigger types, write-one-to-clear), pending lines,
// the address map and the unit's wiring of UARTs to GPIO lines.
#include "sim/gpio_unit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/address_map.h"
#include "sim/unit_hardware.h"

namespace sim {
namespace {

// One line through a fixed script of input changes and acknowledges, for
// each trigger type, with the line's field in GPINTTYPL or GPINTTYPH and every
// other field of both registers holding the opposite type, so that a field
// read from the wrong place shows.
struct TriggerCase {
    const char* name;
    GpioUnit::TriggerType type;
    // Status bit after each step of the script below.
    bool afterStep[7];
};

enum class Step { Rise, Fall, Acknowledge };
constexpr Step kScript[7] = {Step::Rise, Step::Acknowledge, Step::Fall,       Step::Acknowledge,
                             Step::Rise, Step::Fall,        Step::Acknowledge};

class TriggerTypes : public ::testing::TestWithParam<std::tuple<TriggerCase, unsigned>> {};

TEST_P(TriggerTypes, StatusFollowsTheLinesTypeField) {
    const auto& [c, line] = GetParam();
    GpioUnit gpio;
    const auto opposite = static_cast<unsigned>(c.type ^ 0b11);
    std::uint16_t low = 0, high = 0;
    for (unsigned n = 0; n < 8; ++n) {
        low = static_cast<std::uint16_t>(low | (n == line ? c.type : opposite) << (2 * n));
        high = static_cast<std::uint16_t>(high | (n + 8 == line ? c.type : opposite) << (2 * n));
    }
    gpio.write16(GpioUnit::kIntTypeLow, low);
    gpio.write16(GpioUnit::kIntTypeHigh, high);
    ASSERT_EQ(gpio.triggerType(line), c.type);

    const auto bit = static_cast<std::uint16_t>(1U << line);
    // The input starts low: only a low-level line reports at once.
    EXPECT_EQ((gpio.read16(GpioUnit::kIntStatus) & bit) != 0, c.type == GpioUnit::kLowLevel);
    for (int i = 0; i < 7; ++i) {
        switch (kScript[i]) {
            case Step::Rise:
                gpio.setInputLevel(line, true);
                break;
            case Step::Fall:
                gpio.setInputLevel(line, false);
                break;
            case Step::Acknowledge:
                gpio.write16(GpioUnit::kIntStatus, bit);
                break;
        }
        EXPECT_EQ((gpio.read16(GpioUnit::kIntStatus) & bit) != 0, c.afterStep[i]) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TriggerTypes,
    ::testing::Combine(::testing::Values(
                           // Steps: rise, acknowledge, fall, acknowledge, rise, fall, acknowledge.
                           TriggerCase{"RisingEdge", GpioUnit::kRisingEdge, {1, 0, 0, 0, 1, 1, 0}},
                           TriggerCase{
                               "FallingEdge", GpioUnit::kFallingEdge, {0, 0, 1, 0, 0, 1, 0}},
                           // A level line stays latched after the level goes, and is set
                           // again by an acknowledge while the level holds.
                           TriggerCase{"HighLevel", GpioUnit::kHighLevel, {1, 1, 1, 0, 1, 1, 0}},
                           TriggerCase{"LowLevel", GpioUnit::kLowLevel, {1, 0, 1, 1, 1, 1, 1}}),
                       ::testing::Values(3U, 8U, 14U, 15U)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "Line" +
               std::to_string(std::get<1>(info.param));
    });

TEST(GpioUnit, AcknowledgeClearsOnlyBitsWrittenAsOne) {
    GpioUnit gpio;
    gpio.write16(GpioUnit::kIntTypeHigh,
                 0x5000);  // lines 14 and 15 rising edge, as the driver sets
    gpio.setInputLevel(14, true);
    gpio.setInputLevel(15, true);
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0xC000);
    gpio.write16(GpioUnit::kIntStatus, 0x0000);  // zeros clear nothing
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0xC000);
    gpio.write16(GpioUnit::kIntStatus, 0x4000);  // only bit 14 cleared
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0x8000);
    // Line 14 is still high but makes no new edge until it has fallen.
    gpio.setInputLevel(14, true);
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0x8000);
    gpio.setInputLevel(14, false);
    gpio.setInputLevel(14, true);
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0xC000);
}

TEST(GpioUnit, ResetStateAndLevelTypeChosenWhileAsserted) {
    GpioUnit gpio;
    for (std::uint32_t offset = 0; offset < GpioUnit::kWindowBytes; offset += 2) {
        EXPECT_EQ(gpio.read16(offset), 0) << offset;
    }
    // Reset type is falling edge: a line that rises sets nothing.
    gpio.setInputLevel(14, true);
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0);
    // Made level-sensitive high while high, the line reports at once.
    gpio.write16(GpioUnit::kIntTypeHigh, 0x3000);
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0x4000);
}

TEST(GpioUnit, PendingNeedsEnabledAndUnmasked) {
    GpioUnit gpio;
    gpio.write16(GpioUnit::kIntTypeHigh, 0x5000);
    gpio.setInputLevel(14, true);
    gpio.setInputLevel(15, true);
    EXPECT_EQ(gpio.pendingLines(), 0);
    gpio.write16(GpioUnit::kIntEnable, 0xC000);
    EXPECT_EQ(gpio.pendingLines(), 0xC000);
    gpio.write16(GpioUnit::kIntMask, 0x8000);
    EXPECT_EQ(gpio.pendingLines(), 0x4000);
}

class Plain final : public RegisterDevice16 {
  public:
    std::uint16_t read16(std::uint32_t offset) override {
        return static_cast<std::uint16_t>(offset);
    }
    void write16(std::uint32_t offset, std::uint16_t) override { lastWrite = offset; }
    std::uint32_t lastWrite = 0xFFFF;
};

TEST(AddressMap, RoutesInsideWindowsOnlyAndRejectsOddOrOverlapping) {
    AddressMap map;
    Plain a, b;
    ASSERT_TRUE(map.map(0x1000, 0x10, a));
    EXPECT_FALSE(map.map(0x100E, 0x10, b));
    ASSERT_TRUE(map.map(0x1010, 0x10, b));
    EXPECT_EQ(map.read16(0x100E), 0x0E);
    EXPECT_EQ(map.read16(0x1012), 0x02);
    EXPECT_EQ(map.read16(0x1020), std::nullopt);
    EXPECT_EQ(map.read16(0x0FFE), std::nullopt);
    EXPECT_EQ(map.read16(0x1001), std::nullopt);
    EXPECT_FALSE(map.write16(0x1003, 1));
    EXPECT_EQ(a.lastWrite, 0xFFFFU);
    EXPECT_TRUE(map.write16(0x1004, 1));
    EXPECT_EQ(a.lastWrite, 4U);
}

TEST(UnitHardware, VariantPlacesUartsAndInterruptLinesReachGpio) {
    struct Case {
        std::uint16_t variant;
        std::uint64_t base0, base1;
    };
    for (Case c : {Case{0x8000, 0xBE000000, 0xBE800000}, Case{0x4000, 0xBF000000, 0xBF400000}}) {
        UnitHardware hw(c.variant);
        EXPECT_EQ(hw.read16(0xAA000000), c.variant);
        for (unsigned ch = 0; ch < 2; ++ch) {
            const std::uint64_t base = ch == 0 ? c.base0 : c.base1;
            ASSERT_TRUE(hw.write16(0xAB000310, 0x5000));  // lines 14, 15 rising edge
            ASSERT_TRUE(hw.write16(base + 0x8, 0x08));    // OUT2
            ASSERT_TRUE(hw.write16(base + 0x2, 0x02));    // THR empty interrupt
            EXPECT_EQ(hw.read16(0xAB000314), 1U << (14 + ch));
            ASSERT_TRUE(hw.write16(base + 0x2, 0x00));
            ASSERT_TRUE(hw.write16(0xAB000314, 0xC000));
            EXPECT_EQ(hw.read16(0xAB000314), 0);
        }
    }
    UnitHardware invalid(0xC000);
    EXPECT_EQ(invalid.read16(0xBE000000), std::nullopt);
    EXPECT_EQ(invalid.read16(0xBF000000), std::nullopt);
}

}  // namespace
}  // namespace sim
