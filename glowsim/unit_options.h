// How a simulated unit is started: the board variant register's value, each
// output point's board behaviour, and where the boards' pictures go.
//
//   parseBehaviour(name, behaviour)  one of behaviourNames(); false otherwise
//   parseVariant(text, value)        a 16-bit number, decimal or 0x-hex
#pragma once

#include <array>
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
};

bool parseBehaviour(std::string_view name, sim::BoardBehaviour& behaviour);
std::string_view behaviourName(sim::BoardBehaviour behaviour);
std::vector<std::string_view> behaviourNames();
bool parseVariant(const std::string& text, std::uint16_t& value);

}  // namespace glowsim
