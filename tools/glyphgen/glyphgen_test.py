"""Checks of the generator's stages on small fixtures (run by CTest)."""

import unittest

import code_map
import glyphgen
from column_pack import pack_columns, placeholder
from font_reader import FontError, Glyph, read_bdf, read_unifont_hex


def bdf(*glyphs: str, ascent: int = 14) -> str:
    """A minimal BDF font around the given STARTCHAR...ENDCHAR blocks."""
    return (f"STARTFONT 2.1\nSTARTPROPERTIES 1\nFONT_ASCENT {ascent}\nENDPROPERTIES\n"
            f"CHARS {len(glyphs)}\n" + "".join(glyphs) + "ENDFONT\n")


def char(code: int, bbx: str, *rows: str) -> str:
    return (f"STARTCHAR c{code}\nENCODING {code}\nBBX {bbx}\nBITMAP\n"
            + "".join(r + "\n" for r in rows) + "ENDCHAR\n")


def lit_pixels(glyph: Glyph) -> set:
    return {(x, y) for y in range(glyph.height) for x in range(glyph.width) if glyph.lit(x, y)}


class ReadBdfTest(unittest.TestCase):
    def test_glyph_is_placed_by_ascent_and_offsets(self):
        cases = [
            # (BBX, bitmap rows, lit pixels (x, y) in the 8x16 box)
            ("2 2 3 4", ("C0", "40"), {(3, 8), (4, 8), (4, 9)}),   # top = 14 - (4 + 2) = 8
            ("1 1 0 -2", ("80",), {(0, 15)}),                      # descender: bottom row
            ("8 16 0 -2", ("80",) + ("00",) * 14 + ("01",), {(0, 0), (7, 15)}),
            ("3 1 5 13", ("E0",), {(5, 0), (6, 0), (7, 0)}),       # top row, padded bits ignored
            ("10 1 0 0", ("FFC0",), None),                         # wider than the box
        ]
        for bbx, rows, want in cases:
            with self.subTest(bbx=bbx):
                text = bdf(char(0x41, bbx, *rows))
                if want is None:
                    with self.assertRaises(FontError):
                        read_bdf(text, 8, 16)
                else:
                    self.assertEqual(lit_pixels(read_bdf(text, 8, 16)[0x41]), want)

    def test_unencoded_glyphs_are_skipped(self):
        glyphs = read_bdf(bdf(char(-1, "1 1 0 0", "80"), char(0x42, "1 1 0 0", "80")), 8, 16)
        self.assertEqual(list(glyphs), [0x42])

    def test_bitmap_shorter_than_its_box_is_an_error(self):
        with self.assertRaises(FontError):
            read_bdf(bdf(char(0x41, "1 2 0 0", "80")), 8, 16)


class ReadUnifontHexTest(unittest.TestCase):
    def test_wide_and_narrow_lines(self):
        wide = "0001" + "0000" * 14 + "8000"  # top right, bottom left
        narrow = "00" * 15 + "81"
        glyphs = read_unifont_hex(f"7E8A:{wide}\n0041:{narrow}\n")
        self.assertEqual((glyphs[0x7E8A].width, lit_pixels(glyphs[0x7E8A])), (16, {(15, 0), (0, 15)}))
        self.assertEqual((glyphs[0x41].width, lit_pixels(glyphs[0x41])), (8, {(7, 15), (0, 15)}))

    def test_odd_bitmap_length_is_an_error(self):
        with self.assertRaises(FontError):
            read_unifont_hex("0041:00FF\n")


class PackColumnsTest(unittest.TestCase):
    def test_column_layout(self):
        cases = [
            # (lit rows of column 0, its two bytes)
            ({0}, b"\x00\x01"),
            ({15}, b"\x80\x00"),
            ({5, 6, 7}, b"\x00\xe0"),
            ({7, 8}, b"\x01\x80"),
        ]
        for rows, want in cases:
            with self.subTest(rows=rows):
                glyph = Glyph(8, tuple(1 if y in rows else 0 for y in range(16)))
                packed = pack_columns(glyph)
                self.assertEqual(packed[:2], want)
                self.assertEqual(packed[2:], bytes(14))

    def test_columns_run_left_to_right(self):
        glyph = Glyph(8, (0b10000001,) + (0,) * 15)
        self.assertEqual(pack_columns(glyph), b"\x00\x01" + bytes(12) + b"\x00\x01")

    def test_placeholder_is_three_columns_of_00_e0(self):
        self.assertEqual(pack_columns(placeholder()), bytes(12) + b"\x00\xe0" * 3 + bytes(14))


class CodeMapTest(unittest.TestCase):
    def test_shift_jis_of_cells(self):
        cases = [(0x2121, "8140"), (0x217E, "819e"), (0x2221, "819f"), (0x2422, "82a0"),
                 (0x3021, "889f"), (0x5E7E, "9ffc"), (0x5F21, "e040"), (0x7426, "eaa4"),
                 (0x2D21, "8740"), (0x7C7E, "eefc")]
        for jis, sjis in cases:
            with self.subTest(jis=hex(jis)):
                self.assertEqual(code_map.jis_to_sjis(jis).hex(), sjis)

    def test_code_points_of_cells(self):
        cases = [
            (0x2422, 0x3042),  # hiragana a
            (0x2141, 0x301C),  # wave dash (EUC-JP), not cp932's fullwidth tilde
            (0x215D, 0x2212),  # minus sign (EUC-JP), not fullwidth hyphen-minus
            (0x2171, 0x00A2),  # cent sign (EUC-JP)
            (0x2D21, 0x2460),  # circled digit one, row 13
            (0x7921, 0x7E8A),  # first extension kanji of row 89
            (0x7426, 0x7199),  # last kanji of JIS X 0208
            (0x7427, None), (0x2921, None), (0x2D3F, None), (0x7C6F, None), (0x7E7E, None),
        ]
        for jis, code_point in cases:
            with self.subTest(jis=hex(jis)):
                self.assertEqual(code_map.cell_code_point(jis), code_point)

    def test_glyph_index_ends(self):
        cells = code_map.all_cells()
        self.assertEqual((len(cells), cells[0], cells[-1]), (8836, 0x2121, 0x7E7E))
        self.assertEqual([code_map.glyph_index(j) for j in (0x2121, 0x2221, 0x7E7E)], [0, 94, 8835])


class MissingGlyphTest(unittest.TestCase):
    def test_missing_glyph_fails_the_run(self):
        efont = {0x3000: Glyph(16, (1,) * 16)}
        with self.assertRaisesRegex(glyphgen.GenerationError, "0x2122"):
            glyphgen.build_double_byte_table(efont, {})

    def test_missing_single_byte_glyph_fails_the_run(self):
        shinonome = {c: Glyph(8, (1,) * 16) for c in range(0x21, 0x7F)}  # no 0xA5 for the yen
        with self.assertRaisesRegex(glyphgen.GenerationError, "0xA5"):
            glyphgen.build_single_byte_table(shinonome)

    def test_placeholder_shaped_font_glyph_is_refused(self):
        efont = {code_map.cell_code_point(0x2122): placeholder()}
        with self.assertRaisesRegex(glyphgen.GenerationError, "0x2122.*placeholder"):
            glyphgen.build_double_byte_table(efont, {})


if __name__ == "__main__":
    unittest.main()
