/*
 * Models the 16-line GPIO interrupt logic. A status bit reads as set when it was latched by an
 * edge or a level, or when its line is at its level-sensitive level right now. write16 and
 * setInputLevel update the latch. pendingLines filters status through the enable and mask
 * registers. Every other offset is plain word storage indexed by offset/2.
 */
#include "sim/gpio_unit.h"

namespace sim {

std::uint16_t GpioUnit::read16(std::uint32_t offset) { return peek(offset); }

void GpioUnit::write16(std::uint32_t offset, std::uint16_t value) {
    if (offset == kIntStatus) {
        // Write one to clear; a level line still asserted is set again at once.
        latched_ = static_cast<std::uint16_t>((latched_ & ~value) | levelsAsserted());
        return;
    }
    // The offset is a byte offset into 16-bit words, so GPINTTYPL at 0x12 lands in words_[9].
    words_[offset / 2] = value;
    // A line made level-sensitive while at its level is recorded at once.
    if (offset == kIntTypeLow || offset == kIntTypeHigh) latched_ |= levelsAsserted();
}

std::uint16_t GpioUnit::peek(std::uint32_t offset) const {
    if (offset == kIntStatus) return status();
    return words_[offset / 2];
}

void GpioUnit::poke(std::uint32_t offset, std::uint16_t value) {
    if (offset == kIntStatus) {
        // This sets the latch exactly, but status() still ORs in the lines whose level is
        // asserted, so a later read can show more bits than were poked.
        latched_ = value;
        return;
    }
    words_[offset / 2] = value;
}

GpioUnit::TriggerType GpioUnit::triggerType(unsigned line) const {
    const std::uint16_t reg = words_[(line < 8 ? kIntTypeLow : kIntTypeHigh) / 2];
    return static_cast<TriggerType>((reg >> (2 * (line % 8))) & 0b11);
}

std::uint16_t GpioUnit::levelsAsserted() const {
    std::uint16_t asserted = 0;
    for (unsigned line = 0; line < 16; ++line) {
        const bool high = (inputs_ >> line) & 1U;
        const TriggerType type = triggerType(line);
        if ((type == kHighLevel && high) || (type == kLowLevel && !high)) {
            asserted = static_cast<std::uint16_t>(asserted | 1U << line);
        }
    }
    return asserted;
}

void GpioUnit::setInputLevel(unsigned line, bool high) {
    const auto bit = static_cast<std::uint16_t>(1U << line);
    const bool wasHigh = (inputs_ & bit) != 0;
    inputs_ = static_cast<std::uint16_t>(high ? inputs_ | bit : inputs_ & ~bit);
    bool latch = false;
    // Edge types compare the old level with the new one, so driving a line to the level it already
    // has latches nothing. Level types latch whenever the new level matches.
    switch (triggerType(line)) {
        case kRisingEdge:
            latch = !wasHigh && high;
            break;
        case kFallingEdge:
            latch = wasHigh && !high;
            break;
        case kHighLevel:
            latch = high;
            break;
        case kLowLevel:
            latch = !high;
            break;
    }
    if (latch) latched_ |= bit;
}

std::uint16_t GpioUnit::pendingLines() const {
    // For example, status 0xC000 with enable 0xC000 and mask 0x8000 gives 0x4000.
    return static_cast<std::uint16_t>(status() & words_[kIntEnable / 2] & ~words_[kIntMask / 2]);
}

}  // namespace sim
