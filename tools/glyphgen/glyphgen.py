#!/usr/bin/env python3
"""Generates display/glyph_tables.cpp, the display command's two glyph tables.

Stages: read font (font_reader), map codes (code_map), pack columns
(column_pack); this file chooses a source for every table entry, checks the
counts, and writes the C++ source with its provenance header.

    glyphgen.py --output FILE [--expect COMMITTED_FILE]

With --expect the freshly generated file is compared with the committed one
and the run fails on any difference (the tables are out of date).
Output depends only on the installed font packages: it is byte-for-byte
reproducible.
"""

from __future__ import annotations

import argparse
import hashlib
import subprocess
import sys
from dataclasses import dataclass

import code_map
from column_pack import blank, pack_columns, placeholder
from font_reader import FontError, Glyph, pcf_to_bdf_text, read_bdf, read_unifont_hex

SHINONOME_PCF = "/usr/share/fonts/X11/misc/shnm8x16a.pcf.gz"
EFONT_PCF = "/usr/share/fonts/X11/misc/f16.pcf.gz"
UNIFONT_JP_HEX = "/usr/share/unifont/unifont_jp.hex"

YEN_SIGN = 0xA5
IDEOGRAPHIC_SPACE_CELL = 0x2121
MIDDLE_DOT_CELL = 0x2126  # drawn as the placeholder dot, by design

# What the sources must yield; any other count means a font package changed.
EXPECTED_ASSIGNED = 7336      # 6,879 JIS X 0208 + 83 in row 13 + 374 in rows 89-92
EXPECTED_UNASSIGNED = 1500
EXPECTED_FROM_EFONT = 7288    # every assigned cell but 0x2121, 0x2126 and 46 in rows 89-92
EXPECTED_FROM_UNIFONT = 46


class GenerationError(Exception):
    pass


@dataclass(frozen=True)
class Source:
    tag: str          # short name used in the per-glyph comments
    description: str  # for the provenance header
    package: str


SHINONOME = Source("shinonome", "Shinonome Gothic 8x16 shnm8x16a.pcf.gz", "xfonts-shinonome")
EFONT = Source("efont", "efont f16.pcf.gz", "xfonts-efont-unicode")
UNIFONT = Source("unifont_jp", "GNU Unifont unifont_jp.hex", "unifont")


@dataclass(frozen=True)
class Entry:
    label: str        # e.g. "0x41 'A'" or "0x2422 U+3042"
    source: str       # a Source tag, "blank" or "placeholder"
    columns: bytes


def package_version(package: str) -> str:
    try:
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                              capture_output=True, text=True, check=True)
    except (FileNotFoundError, subprocess.CalledProcessError) as e:
        raise GenerationError(f"cannot tell the version of package {package}: is it installed?") from e
    return done.stdout.strip()


def build_single_byte_table(shinonome: dict[int, Glyph]) -> list[Entry]:
    entries = []
    for code in range(0x80):
        if code <= 0x20 or code == 0x7F:
            entries.append(Entry(f"0x{code:02X}", "blank", pack_columns(blank(8))))
            continue
        # 0x5C is the yen sign of JIS X 0201 Roman; 0x7E stays a tilde.
        font_code = YEN_SIGN if code == 0x5C else code
        glyph = shinonome.get(font_code)
        if glyph is None or glyph.is_blank():
            raise GenerationError(f"Shinonome has no glyph for 0x{font_code:02X}")
        shown = "yen" if code == 0x5C else repr(chr(code))
        entries.append(Entry(f"0x{code:02X} {shown}", SHINONOME.tag, pack_columns(glyph)))
    return entries


def build_double_byte_table(efont: dict[int, Glyph], unifont: dict[int, Glyph]) -> list[Entry]:
    dot = pack_columns(placeholder())
    empty = pack_columns(blank(16))
    entries = []
    for jis in code_map.all_cells():
        code_point = code_map.cell_code_point(jis)
        label = f"0x{jis:04X}" + ("" if code_point is None else f" U+{code_point:04X}")
        if code_point is None or jis == MIDDLE_DOT_CELL:
            entries.append(Entry(label, "placeholder", dot))
            continue
        if jis == IDEOGRAPHIC_SPACE_CELL:
            entries.append(Entry(label, "blank", empty))
            continue
        if code_point in efont:
            glyph, tag = efont[code_point], EFONT.tag
        elif code_point in unifont and not is_control(code_point):
            glyph, tag = unifont[code_point], UNIFONT.tag
        else:
            raise GenerationError(f"no glyph for cell 0x{jis:04X} (U+{code_point:04X})")
        if glyph.width != 16:
            raise GenerationError(f"cell 0x{jis:04X}: {tag} glyph is {glyph.width} wide, not 16")
        columns = pack_columns(glyph)
        if columns in (dot, empty):
            raise GenerationError(f"cell 0x{jis:04X}: {tag} glyph is blank or the placeholder")
        entries.append(Entry(label, tag, columns))
    return entries


def is_control(code_point: int) -> bool:
    # Unifont draws control codes as boxed hex digits; they are never a character's shape.
    return code_point < 0x20 or 0x7F <= code_point < 0xA0


def count(entries: list[Entry], source: str) -> int:
    return sum(1 for e in entries if e.source == source)


def check_counts(single: list[Entry], double: list[Entry]) -> None:
    expected = {
        "single-byte drawn": (count(single, SHINONOME.tag), 94),
        "single-byte blank": (count(single, "blank"), 34),
        "assigned cells": (sum(1 for j in code_map.all_cells()
                               if code_map.cell_code_point(j) is not None), EXPECTED_ASSIGNED),
        "cells from efont": (count(double, EFONT.tag), EXPECTED_FROM_EFONT),
        "cells from Unifont": (count(double, UNIFONT.tag), EXPECTED_FROM_UNIFONT),
        "placeholder cells": (count(double, "placeholder"), EXPECTED_UNASSIGNED + 1),
        "blank cells": (count(double, "blank"), 1),
    }
    wrong = [f"{what}: {got}, expected {want}" for what, (got, want) in expected.items() if got != want]
    if wrong:
        raise GenerationError("unexpected glyph counts: " + "; ".join(wrong))


def table_bytes(entries: list[Entry]) -> bytes:
    return b"".join(e.columns for e in entries)


def render_array(name: str, entries: list[Entry], glyph_bytes: int) -> list[str]:
    lines = [f"const unsigned char {name}[{len(entries)}][{glyph_bytes}] = {{"]
    for e in entries:
        assert len(e.columns) == glyph_bytes
        values = ",".join(f"0x{b:02x}" for b in e.columns)
        lines.append(f"    {{{values}}},  // {e.label} {e.source}")
    lines.append("};")
    return lines


def render(single: list[Entry], double: list[Entry], versions: dict[str, str]) -> str:
    single_bytes, double_bytes = table_bytes(single), table_bytes(double)
    header = f"""\
// Glyph tables of the display command. GENERATED FILE: do not edit by hand.
// Generator: tools/glyphgen/glyphgen.py (regenerate with
//   python3 tools/glyphgen/glyphgen.py --output display/glyph_tables.cpp)
//
// singleByteGlyphTable: 128 glyphs of 8x16 pixels, 16 bytes each ({len(single_bytes):,} bytes)
//   {count(single, SHINONOME.tag)} drawn (0x21-0x7E) from {SHINONOME.description},
//      package {SHINONOME.package} {versions[SHINONOME.package]}, public domain;
//      0x5C is that font's 0xA5 (yen sign), 0x7E its tilde
//   {count(single, 'blank')} blank (0x00-0x20, 0x7F)
// doubleByteGlyphTable: 8,836 glyphs (94 x 94 JIS cells) of 16x16 pixels, 32 bytes each
//   ({len(double_bytes):,} bytes); glyph index = (row - 0x21) * 94 + (cell - 0x21)
//   {count(double, EFONT.tag):,} from {EFONT.description},
//      package {EFONT.package} {versions[EFONT.package]}, BSD-3-Clause
//   {count(double, UNIFONT.tag)} from {UNIFONT.description} (cp932 extension kanji in rows 89-92
//      that efont lacks), package {UNIFONT.package} {versions[UNIFONT.package]}, SIL OFL 1.1
//   {count(double, 'placeholder'):,} placeholder (3x3 dot, columns 6-8, rows 5-7): the
//      {EXPECTED_UNASSIGNED:,} unassigned cells and 0x2126 (middle dot)
//   {count(double, 'blank')} blank (0x2121, ideographic space)
//   Cells map to Unicode through Shift_JIS and cp932; 0x2141, 0x2142, 0x215D,
//   0x2171, 0x2172 and 0x224C take their EUC-JP code point.
// Licence notices of the fonts: NOTICE at the top of the repository.
// SHA-256 of singleByteGlyphTable: {hashlib.sha256(single_bytes).hexdigest()}
// SHA-256 of doubleByteGlyphTable: {hashlib.sha256(double_bytes).hexdigest()}
//
// Each line is one glyph: columns left to right, 2 bytes a column (rows 8-15,
// then rows 0-7; bit 0 is the upper row of each byte).

#include "display/glyph_tables.h"

static_assert(kSingleByteGlyphCount == 128 && kSingleByteGlyphBytes == 16);
static_assert(kDoubleByteGlyphCount == 8836 && kDoubleByteGlyphBytes == 32);

// clang-format off
"""
    body = (render_array("singleByteGlyphTable", single, 16) + [""]
            + render_array("doubleByteGlyphTable", double, 32) + ["// clang-format on", ""])
    return header + "\n".join(body)


def generate(shinonome_path: str, efont_path: str, unifont_path: str) -> str:
    shinonome = read_bdf(pcf_to_bdf_text(shinonome_path), 8, 16)
    efont = read_bdf(pcf_to_bdf_text(efont_path), 16, 16)
    with open(unifont_path, encoding="ascii") as f:
        unifont = read_unifont_hex(f.read())
    single = build_single_byte_table(shinonome)
    double = build_double_byte_table(efont, unifont)
    check_counts(single, double)
    versions = {s.package: package_version(s.package) for s in (SHINONOME, EFONT, UNIFONT)}
    return render(single, double, versions)


def first_difference(a: str, b: str) -> str:
    for number, (x, y) in enumerate(zip(a.splitlines(), b.splitlines()), 1):
        if x != y:
            return f"line {number}:\n  generated: {x[:200]}\n  committed: {y[:200]}"
    return "one file is a prefix of the other (line counts differ)"


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, help="where to write glyph_tables.cpp")
    parser.add_argument("--expect", help="committed glyph_tables.cpp the output must equal")
    parser.add_argument("--shinonome", default=SHINONOME_PCF)
    parser.add_argument("--efont", default=EFONT_PCF)
    parser.add_argument("--unifont-jp", default=UNIFONT_JP_HEX)
    args = parser.parse_args(argv)
    try:
        text = generate(args.shinonome, args.efont, args.unifont_jp)
    except (FontError, GenerationError, OSError) as e:
        print(f"glyphgen: {e}", file=sys.stderr)
        return 1
    with open(args.output, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    if args.expect:
        with open(args.expect, encoding="ascii", newline="\n") as f:
            committed = f.read()
        if committed != text:
            print(f"glyphgen: {args.expect} is out of date with the installed fonts; "
                  f"first difference at {first_difference(text, committed)}\n"
                  f"regenerate it with glyphgen.py --output {args.expect}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
