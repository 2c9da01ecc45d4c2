// How a simulated unit is started: the board variant register's value, each
// output point's board behaviour, where the boards' pictures go, and how much
// log it keeps.
//
//   parseBehaviour(name, behaviour)  one of behaviourNames(); false otherwise
//   parseVariant(text, value)        a 16-bit number, decimal or 0x-hex
//   parseLogKib(text, kib)           a whole number from 1 to kMaxLogKib
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/indicator_board.h"

namespace glowsim {

struct UnitOptions {
    std::uint16_t variant = 0x8000;
    std::array<sim::BoardBehaviour, 2> boards{sim::BoardBehaviour::WellBehaved,
                                              sim::BoardBehaviour::WellBehaved};
    std::string boardsDirectory;  // empty: no pictures written
    // The kernel lines' bound in KiB, as the kernel's own log buffer of 2^17
    // bytes by default; each board's events keep half as much.
    std::size_t logKib = 128;
};

constexpr std::size_t kMaxLogKib = 32768;  // 32 MiB of kernel lines, 64 MiB in all

bool parseBehaviour(std::string_view name, sim::BoardBehaviour& behaviour);
std::string_view behaviourName(sim::BoardBehaviour behaviour);
std::vector<std::string_view> behaviourNames();
bool parseVariant(const std::string& text, std::uint16_t& value);
bool parseLogKib(const std::string& text, std::size_t& kib);

}  // namespace glowsim
