/*
 * Copies byte by byte, moving a high byte and its successor as one unit, and stops before any unit
 * that would not fit.
 */
#include "form/clip_text.h"

std::size_t clipText(const char* source, char* destination) {
    std::size_t taken = 0;
    while (source[taken] != '\0' && taken < kDisplayTextMax) {
        const auto lead = static_cast<unsigned char>(source[taken]);
        if (lead < 0x80) {
            destination[taken] = source[taken];
            taken += 1;
            continue;
        }
        // At taken 511 a lead byte would need bytes 511 and 512, one past the limit.
        if (taken + 2 > kDisplayTextMax || source[taken + 1] == '\0') {
            break;
        }
        destination[taken] = source[taken];
        destination[taken + 1] = source[taken + 1];
        taken += 2;
    }
    destination[taken] = '\0';
    return taken;
}
