// Routes a 16-bit access at an absolute (uncached) address to the device
// mapped there.
//
//   map(base, bytes, device)  device answers [base, base + bytes); windows
//                             must not overlap (returns false if they would)
//   read16(addr) / write16(addr, value)
//                             false / nullopt when nothing is mapped at addr
//                             or addr is odd; the device is not touched then
//
// The map does not own its devices.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/register_device.h"

namespace sim {

class AddressMap {
  public:
    bool map(std::uint64_t base, std::uint32_t bytes, RegisterDevice16& device);
    void clear() { windows_.clear(); }

    std::optional<std::uint16_t> read16(std::uint64_t address) const;
    bool write16(std::uint64_t address, std::uint16_t value) const;

  private:
    struct Window {
        std::uint64_t base;
        std::uint32_t bytes;
        RegisterDevice16* device;
    };
    const Window* find(std::uint64_t address) const;

    std::vector<Window> windows_;
};

}  // namespace sim
