#include "sim/gpio_unit.h"

namespace sim {

std::uint16_t GpioUnit::read16(std::uint32_t offset) { return peek(offset); }

void GpioUnit::write16(std::uint32_t offset, std::uint16_t value) {
    if (offset == kIntStatus) {
        // A line still asserted sets its bit again at once.
        latched_ = static_cast<std::uint16_t>((latched_ & ~value) | inputs_);
        return;
    }
    words_[offset / 2] = value;
}

std::uint16_t GpioUnit::peek(std::uint32_t offset) const {
    if (offset == kIntStatus) return status();
    return words_[offset / 2];
}

void GpioUnit::poke(std::uint32_t offset, std::uint16_t value) {
    if (offset == kIntStatus) {
        latched_ = value;
        return;
    }
    words_[offset / 2] = value;
}

void GpioUnit::setInputLevel(unsigned line, bool asserted) {
    const auto bit = static_cast<std::uint16_t>(1U << line);
    if (asserted) {
        inputs_ |= bit;
        latched_ |= bit;
    } else {
        inputs_ = static_cast<std::uint16_t>(inputs_ & ~bit);
    }
}

std::uint16_t GpioUnit::pendingLines() const {
    return static_cast<std::uint16_t>(status() & words_[kIntEnable / 2] & ~words_[kIntMask / 2]);
}

}  // namespace sim
