// The processor's general-purpose I/O unit, VR4181 register set, as far as
// the UART interrupt routing uses it.
//
//   Window 0x0B000300..0x0B00031F (uncached 0xAB000300): GPMD1REG +0x02,
//   GPMD2REG +0x04, GPINTEN +0x0C, GPINTMSK +0x0E, GPINTTYPH +0x10 and the
//   interrupt status register +0x14; other words of the window are plain
//   storage.
//
//   setInputLevel(line, level)  drives a GPIO input line (0..15)
//   pendingLines()              status AND GPINTEN AND NOT GPINTMSK: the lines
//                               that interrupt the processor
//
// Interrupt status: a line's bit is set while its input is asserted and stays
// set until written with 1 (write-one-to-clear); while the input is still
// asserted the bit reads 1 again at once (level-triggered use). Every line is
// treated as level-triggered, active high, whatever GPINTTYPH holds.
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
        kIntStatus = 0x14,
    };

    std::uint16_t read16(std::uint32_t offset) override;
    void write16(std::uint32_t offset, std::uint16_t value) override;

    void setInputLevel(unsigned line, bool asserted);
    std::uint16_t pendingLines() const;

    // Register contents without side effects, for set-up and diagnostics.
    std::uint16_t peek(std::uint32_t offset) const;
    void poke(std::uint32_t offset, std::uint16_t value);

  private:
    std::uint16_t status() const { return static_cast<std::uint16_t>(latched_ | inputs_); }

    std::array<std::uint16_t, kWindowBytes / 2> words_{};
    std::uint16_t inputs_ = 0;
    std::uint16_t latched_ = 0;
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
