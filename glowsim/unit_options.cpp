/*
 * Turns command-line text into unit option values; each parser writes its output only when it
 * returns true. One table ties each listed board behaviour to one name and serves
 * name-to-behaviour lookup, behaviour-to-name lookup and the list of names.
 */
#include "glowsim/unit_options.h"

#include <cstdlib>

namespace glowsim {
namespace {

struct NamedBehaviour {
    std::string_view name;
    sim::BoardBehaviour behaviour;
};

// The table's order is the order behaviourNames() lists; both lookups take the first match.
constexpr NamedBehaviour kBehaviours[] = {
    {"well-behaved", sim::BoardBehaviour::WellBehaved},
    {"silent", sim::BoardBehaviour::Silent},
    {"nak", sim::BoardBehaviour::NakRequest},
    {"nak-frame", sim::BoardBehaviour::NakFrame},
    {"stray-byte", sim::BoardBehaviour::StrayAfterAck},
    {"slow", sim::BoardBehaviour::SlowReplies},
    {"unplugged", sim::BoardBehaviour::UnpluggedMidFrame},
    {"wrong-first-byte", sim::BoardBehaviour::WrongFirstByteThenReady},
};

}  // namespace

bool parseBehaviour(std::string_view name, sim::BoardBehaviour& behaviour) {
    for (const NamedBehaviour& entry : kBehaviours) {
        if (entry.name == name) {
            behaviour = entry.behaviour;
            return true;
        }
    }
    return false;
}

std::string_view behaviourName(sim::BoardBehaviour behaviour) {
    for (const NamedBehaviour& entry : kBehaviours) {
        if (entry.behaviour == behaviour) return entry.name;
    }
    return "?";
}

std::vector<std::string_view> behaviourNames() {
    std::vector<std::string_view> names;
    for (const NamedBehaviour& entry : kBehaviours) names.push_back(entry.name);
    return names;
}

bool parseVariant(const std::string& text, std::uint16_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Base 0 takes 0x-hex, leading-0 octal and decimal, so "0x8000" and "32768" both give 32768.
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
    // strtoul accepts a minus sign and negates, so "-0" would parse as 0; the first-character test
    // refuses it, and an overflow's ULONG_MAX fails the 0xFFFF bound.
    if (*end != '\0' || parsed > 0xFFFF || text[0] == '-') return false;
    value = static_cast<std::uint16_t>(parsed);
    return true;
}

bool parseLogKib(const std::string& text, std::size_t& kib) {
    // A leading digit is required because strtoul would otherwise skip spaces and accept a sign.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text.c_str(), &end, 10);
    // "0" and "32769" are refused; "1" and "32768" are accepted.
    if (*end != '\0' || parsed < 1 || parsed > kMaxLogKib) return false;
    kib = parsed;
    return true;
}

}  // namespace glowsim
