"""Map codes: JIS X 0208 cells to the Unicode code points to draw them from.

A cell (row and cell byte, each 0x21-0x7E) is assigned when its Shift_JIS
code decodes in Windows code page 932: that is JIS X 0208 plus the code page's
extension rows 13 and 89-92.  Its code point is the cp932 one, except in the
six cells where cp932 and EUC-JP disagree: there the EUC-JP code point is the
one the 16x16 font draws the intended shape for (wave dash, not fullwidth
tilde; minus sign, not fullwidth hyphen-minus; ...).
"""

from __future__ import annotations

FIRST_BYTE = 0x21
LAST_BYTE = 0x7E
ROW_COUNT = LAST_BYTE - FIRST_BYTE + 1  # 94

# Cells where cp932 maps to a compatibility code point that EUC-JP does not.
EUC_JP_CELLS = (0x2141, 0x2142, 0x215D, 0x2171, 0x2172, 0x224C)


def glyph_index(jis: int) -> int:
    """Position of a cell's glyph in the two-byte table: 0x2121 -> 0, 0x7E7E -> 8835."""
    return ((jis >> 8) - FIRST_BYTE) * ROW_COUNT + ((jis & 0xFF) - FIRST_BYTE)


def all_cells() -> list[int]:
    """Every JIS cell in table order."""
    return [(first << 8) | second
            for first in range(FIRST_BYTE, LAST_BYTE + 1)
            for second in range(FIRST_BYTE, LAST_BYTE + 1)]


def jis_to_sjis(jis: int) -> bytes:
    """The Shift_JIS bytes of a JIS cell (the standard arithmetic mapping)."""
    first, second = jis >> 8, jis & 0xFF
    lead = ((first + 1) >> 1) + (0x70 if first <= 0x5E else 0xB0)
    if first & 1:
        trail = second + (0x1F if second <= 0x5F else 0x20)
    else:
        trail = second + 0x7E
    return bytes((lead, trail))


def cell_code_point(jis: int) -> int | None:
    """The code point a cell is drawn from, or None when the cell is unassigned."""
    try:
        text = jis_to_sjis(jis).decode("cp932")
    except UnicodeDecodeError:
        return None
    if len(text) != 1:
        return None
    if jis in EUC_JP_CELLS:
        text = bytes(((jis >> 8) | 0x80, (jis & 0xFF) | 0x80)).decode("euc_jp")
    return ord(text)
