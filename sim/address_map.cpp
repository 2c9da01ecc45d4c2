/*
 * Routes aligned 16-bit accesses to devices through a list of non-overlapping windows. map checks
 * each new window against all existing ones. read16 and write16 both go through find, then give
 * the device an offset from its window's base.
 */
#include "sim/address_map.h"

namespace sim {

bool AddressMap::map(std::uint64_t base, std::uint32_t bytes, RegisterDevice16& device) {
    for (const Window& w : windows_) {
        // Two half-open ranges overlap when each starts before the other ends: with [0x100, 0x110)
        // mapped, base 0x10E with 4 bytes is refused.
        if (base < w.base + w.bytes && w.base < base + bytes) return false;
    }
    windows_.push_back(Window{base, bytes, &device});
    return true;
}

const AddressMap::Window* AddressMap::find(std::uint64_t address) const {
    if (address % 2 != 0) return nullptr;  // a 16-bit access must be aligned
    for (const Window& w : windows_) {
        if (address >= w.base && address - w.base < w.bytes) return &w;
    }
    return nullptr;
}

std::optional<std::uint16_t> AddressMap::read16(std::uint64_t address) const {
    const Window* w = find(address);
    if (w == nullptr) return std::nullopt;
    return w->device->read16(static_cast<std::uint32_t>(address - w->base));
}

bool AddressMap::write16(std::uint64_t address, std::uint16_t value) const {
    const Window* w = find(address);
    if (w == nullptr) return false;
    w->device->write16(static_cast<std::uint32_t>(address - w->base), value);
    return true;
}

}  // namespace sim
