// A device reached by 16-bit register accesses inside an address window.
//
//   read16(offset)          value of the 16-bit word at window offset `offset`
//   write16(offset, value)  store a 16-bit word at window offset `offset`
//
// Offsets are byte offsets from the window base; the address map only passes
// even offsets inside the window the device was mapped with. Reads may have
// side effects (clearing status), as on the real parts.
#pragma once

#include <cstdint>

namespace sim {

class RegisterDevice16 {
  public:
    virtual ~RegisterDevice16() = default;
    virtual std::uint16_t read16(std::uint32_t offset) = 0;
    virtual void write16(std::uint32_t offset, std::uint16_t value) = 0;
};

}  // namespace sim
