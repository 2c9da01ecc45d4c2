// GPIO interrupt status (write-one-to-clear, level follow), pending lines,
// the address map and the unit's wiring of UARTs to GPIO lines.
#include "sim/gpio_unit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/address_map.h"
#include "sim/unit_hardware.h"

namespace sim {
namespace {

TEST(GpioUnit, StatusIsWriteOneToClearAndFollowsAssertedLine) {
    GpioUnit gpio;
    gpio.setInputLevel(14, true);
    gpio.setInputLevel(14, false);  // latched although the line dropped
    gpio.setInputLevel(15, true);
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0xC000);

    gpio.write16(GpioUnit::kIntStatus, 0x4000);  // only bit 14 cleared
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0x8000);
    gpio.write16(GpioUnit::kIntStatus, 0x8000);  // line 15 still asserted
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0x8000);
    gpio.setInputLevel(15, false);
    gpio.write16(GpioUnit::kIntStatus, 0x0000);  // zeros clear nothing
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0x8000);
    gpio.write16(GpioUnit::kIntStatus, 0x8000);
    EXPECT_EQ(gpio.read16(GpioUnit::kIntStatus), 0x0000);
}

TEST(GpioUnit, PendingNeedsEnabledAndUnmasked) {
    GpioUnit gpio;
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
            ASSERT_TRUE(hw.write16(base + 0x8, 0x08));  // OUT2
            ASSERT_TRUE(hw.write16(base + 0x2, 0x02));  // THR empty interrupt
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
