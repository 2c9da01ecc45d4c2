#!/usr/bin/env bash
# Instructions the unit build of glowsign executes to render a 1- and a
# 512-character text (no device: render, then "Can not open serial port"),
# counted by qemu-user as blocks executed with one instruction a block
# (-singlestep -d exec,nochain) on a 4Kc core. A figure, not a test.
# Usage: bench/unit_build_instructions.sh [BUILD_DIR] [QEMU]
#        (defaults: build-mipsel-linux-gnu, qemu-mipsel-static)
set -euo pipefail
program=${1:-build-mipsel-linux-gnu}/unit/glowsign
qemu=${2:-qemu-mipsel-static}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "$program: e_flags $(readelf -h "$program" | awk '/Flags:/ {sub(",", "", $2); print $2}'), $(stat -c %s "$program") bytes"
for length in 1 512; do
  text=$(awk -v n="$length" 'BEGIN { for (i = 0; i < n; i++) printf "%c", 33 + i % 94 }')
  "$qemu" -cpu 4Kc -singlestep -d exec,nochain -D "$log" "$program" 1 "$text" >/dev/null 2>&1 || true
  echo "$length characters: $(grep -c '^Trace' "$log") instructions"
done
