#!/usr/bin/env bash
# Stripped size of glowsign against the bytes of its glyph tables as built.
# Usage: bench/glowsign_size.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
tables=$("$(dirname "$0")/glyph_tables_bytes.sh" "$build")
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
strip -o "$stripped" "$build/display/glowsign"
size=$(stat -c %s "$stripped")
awk -v s="$size" -v t="$tables" 'BEGIN { printf "glowsign stripped: %d bytes, %.3f x the tables (%d bytes)\n", s, s / t, t }'
