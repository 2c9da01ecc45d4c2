#!/usr/bin/env bash
# Prints the bytes of the glyph tables as built: the sizes nm gives the table
# symbols of BUILD_DIR/display/libglyph_tables.a (of any processor's build).
# Usage: bench/glyph_tables_bytes.sh BUILD_DIR; sourced by the size benchmarks.
set -euo pipefail
archive=$1/display/libglyph_tables.a
[ -f "$archive" ] || { echo "no $archive (build glyph_tables first)" >&2; exit 1; }
nm -S -t d "$archive" | awk '$4 ~ /GlyphTable$/ { sum += $2; n++ }
  END { if (n != 2) exit 1; print sum }'
