"""Read font: bitmap fonts into glyphs placed in a fixed-height box.

Two sources are read here:
  * PCF fonts (as Debian ships them), turned into BDF text by the external
    `pcf2bdf` tool and parsed by read_bdf();
  * Unifont's .hex files, parsed by read_unifont_hex().

Both give a dict of code point -> Glyph, where a Glyph is the set of lit
pixels of one character placed in a box `width` wide and `height` rows high,
row 0 at the top.  Placement follows the BDF rule: a glyph's top row sits at
font ascent - (y offset + height), its left column at its x offset.
"""

from __future__ import annotations

import gzip
import subprocess
from dataclasses import dataclass


class FontError(Exception):
    """A font file that cannot be read or does not fit the box it is meant for."""


@dataclass(frozen=True)
class Glyph:
    """Lit pixels of one character; rows[y] is a bit mask, bit x = column x."""

    width: int
    rows: tuple[int, ...]

    @property
    def height(self) -> int:
        return len(self.rows)

    def lit(self, x: int, y: int) -> bool:
        return bool(self.rows[y] >> x & 1)

    def is_blank(self) -> bool:
        return not any(self.rows)


def pcf_to_bdf_text(pcf_path: str) -> str:
    """Runs pcf2bdf on a PCF file (gzip-compressed or not) and returns the BDF text."""
    with open(pcf_path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    try:
        done = subprocess.run(["pcf2bdf"], input=data, capture_output=True, check=True)
    except FileNotFoundError as e:
        raise FontError("pcf2bdf is not installed (Debian package pcf2bdf)") from e
    except subprocess.CalledProcessError as e:
        raise FontError(f"pcf2bdf failed on {pcf_path}: {e.stderr.decode(errors='replace')}") from e
    return done.stdout.decode("latin-1")


def _place(box_width: int, box_height: int, top: int, left: int,
           bitmap_rows: list[int], bbx_width: int, where: str) -> Glyph:
    """Puts a bitmap (rows of bbx_width bits, most significant bit = leftmost
    pixel) into the box at (left, top); any lit pixel outside the box is an error."""
    rows = [0] * box_height
    for i, bits in enumerate(bitmap_rows):
        for j in range(bbx_width):
            if not bits >> (bbx_width - 1 - j) & 1:
                continue
            x, y = left + j, top + i
            if not (0 <= x < box_width and 0 <= y < box_height):
                raise FontError(f"{where}: pixel ({x}, {y}) falls outside the "
                                f"{box_width}x{box_height} box")
            rows[y] |= 1 << x
    return Glyph(box_width, tuple(rows))


def read_bdf(text: str, box_width: int, box_height: int) -> dict[int, Glyph]:
    """Parses BDF text into glyphs placed in a box_width x box_height box.

    Glyphs with ENCODING -1 (unencoded) are skipped.  The font ascent comes from
    the FONT_ASCENT property."""
    ascent = None
    glyphs: dict[int, Glyph] = {}
    lines = iter(text.splitlines())
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] == "FONT_ASCENT":
            ascent = int(words[1])
        elif words[0] == "STARTCHAR":
            name = line[len("STARTCHAR"):].strip()
            code, bbx, bitmap = None, None, None
            for line in lines:
                words = line.split()
                if not words:
                    continue
                if words[0] == "ENCODING":
                    code = int(words[1])
                elif words[0] == "BBX":
                    bbx = tuple(int(w) for w in words[1:5])
                elif words[0] == "BITMAP":
                    bitmap = []
                    for line in lines:
                        if line.strip() == "ENDCHAR":
                            break
                        bitmap.append(int(line.strip(), 16))
                    break
            if code is None or bbx is None or bitmap is None:
                raise FontError(f"glyph {name!r}: ENCODING, BBX or BITMAP missing")
            if ascent is None:
                raise FontError("FONT_ASCENT missing before the first glyph")
            if code < 0:
                continue
            width, height, xoff, yoff = bbx
            if len(bitmap) != height:
                raise FontError(f"glyph {name!r}: {len(bitmap)} bitmap rows, BBX says {height}")
            padded = (width + 7) // 8 * 8
            bitmap = [row >> (padded - width) for row in bitmap]
            top = ascent - (yoff + height)
            glyphs[code] = _place(box_width, box_height, top, xoff, bitmap, width,
                                  f"glyph {name!r} (U+{code:04X})")
    if ascent is None:
        raise FontError("not a BDF font: FONT_ASCENT missing")
    return glyphs


def read_unifont_hex(text: str) -> dict[int, Glyph]:
    """Parses Unifont .hex lines "XXXX:bitmap" into 16-row glyphs (8 or 16 wide)."""
    glyphs: dict[int, Glyph] = {}
    for number, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line:
            continue
        code_text, _, bitmap_text = line.partition(":")
        if len(bitmap_text) not in (32, 64):
            raise FontError(f"hex line {number}: bitmap of {len(bitmap_text)} digits")
        code = int(code_text, 16)
        width = len(bitmap_text) // 4  # 16 rows of width bits
        digits = width // 4
        rows = [int(bitmap_text[i:i + digits], 16) for i in range(0, len(bitmap_text), digits)]
        glyphs[code] = _place(width, 16, 0, 0, rows, width, f"hex line {number} (U+{code:04X})")
    return glyphs
