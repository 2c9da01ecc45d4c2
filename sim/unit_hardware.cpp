#include "sim/unit_hardware.h"

#include <algorithm>

namespace sim {

UnitHardware::UnitHardware(std::uint16_t variant) : variant_(variant), variantRegister_(variant) {
    map_.map(GpioUnit::kWindowBase, GpioUnit::kWindowBytes, gpio_);
    map_.map(BoardVariantRegister::kAddress, 2, variantRegister_);
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        // Only a variant with UART bases maps the UARTs, but both are always put on the clock
        // list, so they keep running even when no address reaches them.
        if (auto base = uartBase(ch)) map_.map(*base, Uart16550::kWindowBytes, uarts_[ch]);
        clocked_.push_back(&uarts_[ch]);
    }
}

std::optional<std::uint32_t> UnitHardware::uartBase(unsigned channel) const {
    // Only bits 15..14 choose the layout: variant 0x8123 masks to 0x8000, which puts channel 0 at
    // 0xBE000000 and channel 1 at 0xBE800000; masks 0xC000 and 0x0000 fall to the default.
    switch (variant_ & 0xC000) {
        case 0x8000:
            // Any channel other than 0 gets the second base.
            return channel == 0 ? 0xBE000000U : 0xBE800000U;
        case 0x4000:
            return channel == 0 ? 0xBF000000U : 0xBF400000U;
        default:
            return std::nullopt;
    }
}

std::optional<std::uint16_t> UnitHardware::read16(std::uint64_t address) {
    auto value = map_.read16(address);
    syncInterruptLines();
    return value;
}

bool UnitHardware::write16(std::uint64_t address, std::uint16_t value) {
    const bool mapped = map_.write16(address, value);
    syncInterruptLines();
    return mapped;
}

std::uint64_t UnitHardware::nextEventTime() const {
    std::uint64_t next = kNoEvent;
    // Starts at kNoEvent, so with nothing pending on any clocked device the result is kNoEvent.
    for (const TimedDevice* device : clocked_) next = std::min(next, device->nextEventTime());
    return next;
}

void UnitHardware::advanceTo(std::uint64_t nowNs) {
    // The clock never runs backwards: with now_ at 10, advanceTo(5) leaves it at 10, and the
    // devices are advanced to 10 again.
    now_ = std::max(now_, nowNs);
    // The order is the list's order: the UARTs first, then peers in the order they were attached.
    for (TimedDevice* device : clocked_) device->advanceTo(now_);
    syncInterruptLines();
}

void UnitHardware::detach(TimedDevice& peer) {
    // Removes every entry for this peer; a peer that was never attached leaves the list unchanged.
    clocked_.erase(std::remove(clocked_.begin(), clocked_.end(), &peer), clocked_.end());
}

void UnitHardware::syncInterruptLines() {
    for (unsigned ch = 0; ch < kChannels; ++ch) {
        gpio_.setInputLevel(uartInterruptLine(ch), uarts_[ch].interruptAsserted());
    }
}

}  // namespace sim
