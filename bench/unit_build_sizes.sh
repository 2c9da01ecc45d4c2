#!/usr/bin/env bash
# Sizes of the unit builds (already stripped), glowsign against the bytes of
# its glyph tables as built (goal: at most 1.10 times).
# Usage: bench/unit_build_sizes.sh [BUILD_DIR]   (default: build-mipsel)
set -euo pipefail
build=${1:-build-mipsel}
unit=$build/unit
tables=$("$(dirname "$0")/glyph_tables_bytes.sh" "$build")
for program in glowsign glowform; do
  size=$(stat -c %s "$unit/$program")
  if [ "$program" = glowsign ]; then
    awk -v s="$size" -v t="$tables" 'BEGIN { printf "glowsign: %d bytes, %.3f x its glyph tables (%d bytes)\n", s, s / t, t }'
  else
    echo "glowform: $size bytes"
  fi
  file -b "$unit/$program"
done
