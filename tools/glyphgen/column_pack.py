"""Pack columns: a placed glyph into the board's column layout.

A glyph is a run of columns from left to right, 2 bytes a column: the first
byte carries pixel rows 8-15 (bit 0 = row 8, bit 7 = row 15), the second rows
0-7 (bit 0 = row 0, the top).  Read as a big-endian 16-bit number, bit n of a
column is row n.
"""

from __future__ import annotations

from font_reader import Glyph

BOX_HEIGHT = 16


def pack_columns(glyph: Glyph) -> bytes:
    """Column bytes of a 16-row glyph: 2 x glyph.width bytes."""
    if glyph.height != BOX_HEIGHT:
        raise ValueError(f"glyph of {glyph.height} rows, the board takes {BOX_HEIGHT}")
    out = bytearray()
    for x in range(glyph.width):
        column = 0
        for y in range(BOX_HEIGHT):
            if glyph.lit(x, y):
                column |= 1 << y
        out += bytes((column >> 8, column & 0xFF))
    return bytes(out)


def blank(width: int) -> Glyph:
    return Glyph(width, (0,) * BOX_HEIGHT)


def placeholder() -> Glyph:
    """The 16x16 glyph of unassigned cells: a 3x3 dot in columns 6-8, rows 5-7."""
    dot = 0b111 << 6
    return Glyph(16, tuple(dot if 5 <= y <= 7 else 0 for y in range(BOX_HEIGHT)))
