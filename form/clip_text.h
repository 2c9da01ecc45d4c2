// Clipping of the display text to what the display command renders.
#pragma once

#include <cstddef>

// Longest display text in bytes, without the terminating zero byte.
inline constexpr std::size_t kDisplayTextMax = 512;

// Copies at most kDisplayTextMax bytes of the zero-terminated `source` into
// `destination` (room for kDisplayTextMax + 1 bytes) and zero-terminates it.
// A byte of 0x80 or above starts a two-byte character and is copied together
// with the byte after it; a character that would cross the limit, or whose
// second byte is missing, is left out whole, so the copy never ends in half
// a character. Returns the number of bytes copied.
std::size_t clipText(const char* source, char* destination);
