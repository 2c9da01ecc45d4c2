// Glyph tables built into the display command.
//
// Both tables hold glyphs in the board's column layout: a glyph is a run of
// columns from left to right, 2 bytes a column; the first byte carries pixel
// rows 8-15 (bit 0 = row 8), the second rows 0-7 (bit 0 = row 0, the top).
//
//   singleByteGlyphTable[c]      8x16 glyph of the byte c (0x00-0x7F), 16 bytes
//   doubleByteGlyphTable[i]      16x16 glyph of JIS cell i, 32 bytes, where
//                                i = (row - 0x21) * 94 + (cell - 0x21)
//
// The tables are generated from public fonts by tools/glyphgen; see the
// header of glyph_tables.cpp for sources, licences and counts.
#pragma once

#include <cstddef>

inline constexpr std::size_t kSingleByteGlyphCount = 128;
inline constexpr std::size_t kSingleByteGlyphBytes = 16;
inline constexpr std::size_t kJisRowCount = 94;
inline constexpr std::size_t kDoubleByteGlyphCount = kJisRowCount * kJisRowCount;
inline constexpr std::size_t kDoubleByteGlyphBytes = 32;

extern const unsigned char singleByteGlyphTable[kSingleByteGlyphCount][kSingleByteGlyphBytes];
extern const unsigned char doubleByteGlyphTable[kDoubleByteGlyphCount][kDoubleByteGlyphBytes];
