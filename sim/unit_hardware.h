// The unit's hardware as the auxuart driver sees it: two UARTs, the GPIO
// unit and the board variant register behind one address map, on one
// virtual clock.
//
//   UnitHardware(variant)   the variant register reads `variant`; bits 15..14
//                           = 10 put the UARTs at 0xBE000000/0xBE800000,
//                           01 at 0xBF000000/0xBF400000; 00 and 11 leave them
//                           unmapped (no UART answers)
//   read16/write16(addr)    a 16-bit access through the map; nullopt/false
//                           when nothing answers at addr
//   advanceTo(ns)           moves both UARTs to `ns` in one step; callers that
//                           must see every intermediate state step through
//                           nextEventTime() themselves
//   uartInterruptLine(ch)   GPIO line of channel ch's UART (14 or 15)
//   attach(peer)            puts a line peer on the same clock: its events
//                           count in nextEventTime() and advanceTo() runs it
//                           after the UARTs and the peers attached before it
//                           (the unit does not own it)
//
// After every access and every time step the UARTs' interrupt outputs are
// copied to GPIO lines 14 (channel 0) and 15 (channel 1).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/address_map.h"
#include "sim/gpio_unit.h"
#include "sim/timed_device.h"
#include "sim/uart16550.h"

namespace sim {

class UnitHardware {
  public:
    explicit UnitHardware(std::uint16_t variant);
    UnitHardware(const UnitHardware&) = delete;
    UnitHardware& operator=(const UnitHardware&) = delete;

    static constexpr unsigned kChannels = 2;
    static unsigned uartInterruptLine(unsigned channel) { return 14 + channel; }
    // Base of channel ch's UART for this variant; nullopt for an invalid variant.
    std::optional<std::uint32_t> uartBase(unsigned channel) const;

    std::optional<std::uint16_t> read16(std::uint64_t address);
    bool write16(std::uint64_t address, std::uint16_t value);

    std::uint64_t now() const { return now_; }
    std::uint64_t nextEventTime() const;
    void advanceTo(std::uint64_t nowNs);

    Uart16550& uart(unsigned channel) { return uarts_[channel]; }
    GpioUnit& gpio() { return gpio_; }

    void syncInterruptLines();
    void attach(TimedDevice& peer) { clocked_.push_back(&peer); }
    void detach(TimedDevice& peer);

  private:
    std::uint16_t variant_;
    Uart16550 uarts_[kChannels];
    GpioUnit gpio_;
    BoardVariantRegister variantRegister_;
    AddressMap map_;
    std::vector<TimedDevice*> clocked_;  // the UARTs, then the attached peers
    std::uint64_t now_ = 0;
};

}  // namespace sim
