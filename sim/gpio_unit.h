// The processor's general-purpose I/O unit, VR4181 register set, as far as
// the UART interrupt routing uses it.
//
//   Window 0x0B000300..0x0B00031F (uncached 0xAB000300): GPMD1REG +0x02,
//   GPMD2REG +0x04, GPINTEN +0x0C, GPINTMSK +0x0E, GPINTTYPH +0x10,
//   GPINTTYPL +0x12 and the interrupt status register GPINTSTAT +0x14; other
//   words of the window are plain storage.
//
//   setInputLevel(line, high)  drives GPIO input line 0..15 high or low
//   pendingLines()             status AND GPINTEN AND NOT GPINTMSK: the lines
//                              that interrupt the processor
//
// What each behaviour follows (VR4181 register set, GPIO unit):
//   Trigger type: every line has a 2-bit field, lines 0..7 in GPINTTYPL and
//   lines 8..15 in GPINTTYPH, line n at bits 2(n mod 8)+1..2(n mod 8). The
//   high bit set means level-sensitive, clear means edge-triggered; the low
//   bit set means high level or rising edge, clear means low level or
//   falling edge.
//   Edge-triggered line: the status bit is set by the chosen transition of
//   the input and stays set until it is written with 1; a line that simply
//   stays at a level sets nothing more.
//   Level-sensitive line: the status bit is set while the input is at the
//   chosen level; writing 1 clears it, but while the input is still at that
//   level it is set again at once.
//   GPINTSTAT is write-one-to-clear: bits written as 0 are left alone. Status
//   bits are recorded whatever GPINTEN and GPINTMSK hold; those two only
//   decide which lines reach the processor.
//   Reset: every register of the window reads 0x0000 (all lines falling-edge,
//   interrupts disabled and unmasked, no status set).
#pragma once

#include <array>
#include <cstdint>

#include "sim/register_device.h"

namespace sim {

class GpioUnit final : public RegisterDevice16 {
  public:
    static constexpr std::uint32_t kWindowBase = 0xAB000300;
    static constexpr std::uint32_t kWindowBytes = 0x20;
    enum Offset : std::uint32_t {
        kGpmd1 = 0x02,
        kGpmd2 = 0x04,
        kIntEnable = 0x0C,
        kIntMask = 0x0E,
        kIntTypeHigh = 0x10,
        kIntTypeLow = 0x12,
        kIntStatus = 0x14,
    };
    // The 2-bit trigger type of one line, as GPINTTYPL/H hold it.
    enum TriggerType : unsigned {
        kFallingEdge = 0b00,
        kRisingEdge = 0b01,
        kLowLevel = 0b10,
        kHighLevel = 0b11,
    };

    std::uint16_t read16(std::uint32_t offset) override;
    void write16(std::uint32_t offset, std::uint16_t value) override;

    void setInputLevel(unsigned line, bool high);
    std::uint16_t pendingLines() const;
    TriggerType triggerType(unsigned line) const;

    // Register contents without side effects, for set-up and diagnostics.
    // Poking GPINTSTAT sets the latched bits to exactly `value`.
    std::uint16_t peek(std::uint32_t offset) const;
    void poke(std::uint32_t offset, std::uint16_t value);

  private:
    // Lines whose input is at the level their level-sensitive type asks for.
    std::uint16_t levelsAsserted() const;
    std::uint16_t status() const { return static_cast<std::uint16_t>(latched_ | levelsAsserted()); }

    std::array<std::uint16_t, kWindowBytes / 2> words_{};
    std::uint16_t inputs_ = 0;   // input levels, bit n = line n high
    std::uint16_t latched_ = 0;  // status bits set by an edge or a level
};

// The board variant register at physical 0x0A000000: read-only, fixed by the board.
class BoardVariantRegister final : public RegisterDevice16 {
  public:
    static constexpr std::uint32_t kAddress = 0xAA000000;
    explicit BoardVariantRegister(std::uint16_t value) : value_(value) {}
    std::uint16_t read16(std::uint32_t) override { return value_; }
    void write16(std::uint32_t, std::uint16_t) override {}

  private:
    std::uint16_t value_;
};

}  // namespace sim
