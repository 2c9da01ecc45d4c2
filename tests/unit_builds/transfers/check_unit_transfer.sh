#!/usr/bin/env bash
# The unit build of glowsign driving a board: its test build whose output
# points are glowsim's (port/testing/glowsim_points.c), run under qemu-user,
# against this machine's glowsim, beside this machine's own glowsign on the
# same scenario. Standard output, standard error, exit status and the image
# the board took must be byte for byte the same.
#
# Usage: check_unit_transfer.sh QEMU UNIT_GLOWSIGN HOST_BUILD SCENARIO
#   SCENARIO: well-behaved-1, well-behaved-512, japanese, silent, nak,
#   nak-frame, wrong-first-byte, slow, busy-point
# Exits 77 (skipped) when HOST_BUILD has no glowsim.
set -uo pipefail
export LC_ALL=C
qemu=$(command -v "$1") unit_glowsign=$2 host_build=$(realpath "$3") scenario=$4
glowsim=$host_build/glowsim/glowsim
host_glowsign=$host_build/display/glowsign
probe=$host_build/glowsim/interposer_probe
for program in "$glowsim" "$host_glowsign" "$probe"; do
  if [ ! -x "$program" ]; then
    echo "SKIP: no $program; build this machine's glowsim, glowsign and interposer_probe there first"
    echo "      (configure with -DGLOW_HOST_BUILD_DIR=DIR for another build folder)"
    exit 77
  fi
done

source "$(dirname "$0")/../../../testing/shell_test.sh"
make_scratch unit-transfer
holder=""
at_exit 'GLOWSIM_DIR=$work/unit "$glowsim" stop >/dev/null 2>&1'
at_exit '[ -n "$holder" ] && { exec 7>&-; stop_pid "$holder"; }'

behaviour=well-behaved point=1 text=HELLO held=no
case $scenario in
  well-behaved-1) text=A ;;
  # 512 characters that show their order: the printable ASCII, round and round.
  well-behaved-512) text=$(awk 'BEGIN { for (i = 0; i < 512; i++) printf "%c", 33 + i % 94 }') ;;
  japanese) text=$(printf 'こんにちは、世界' | iconv -f UTF-8 -t EUC-JP) ;;
  silent | nak | nak-frame | wrong-first-byte | slow) behaviour=$scenario ;;
  busy-point) point=2 held=yes ;;
  *) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac

# hold_point POINT: another program holds the point open, by construction:
# this returns once its open has succeeded (bounded by 30 s).
hold_point() {
  mkfifo "$work/hold.in"
  "$glowsim" run -- "$probe" "open:/dev/auxuart$1" hold close <"$work/hold.in" >"$work/hold.out" 2>&1 &
  holder=$!
  exec 7>"$work/hold.in"
  for ((tries = 0; tries < 300; tries++)); do
    grep -q '^open ok$' "$work/hold.out" && return 0
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL $scenario: could not hold point $1:"; cat "$work/hold.out"; exit 1
}

release_point() {
  exec 7>&-
  wait "$holder" 2>/dev/null
  holder=""
  rm -f "$work/hold.in"
}

# transfer NAME COMMAND...: on a fresh unit, runs COMMAND glowsign-style with
# the point and text; leaves NAME.out, .err, .status and .image.
transfer() {
  local name=$1
  shift
  export GLOWSIM_DIR=$work/unit
  "$glowsim" start --board1 "$behaviour" --board2 "$behaviour" >/dev/null || { fail "$scenario: glowsim start"; return; }
  [ "$held" = yes ] && hold_point "$point"
  local status=0
  timeout 120 "$glowsim" run -- "$@" "$point" "$text" </dev/null >"$work/$name.out" 2>"$work/$name.err" || status=$?
  echo "$status" >"$work/$name.status"
  "$glowsim" image "$point" >"$work/$name.image"
  [ "$held" = yes ] && release_point
  "$glowsim" stop >/dev/null
}

transfer host "$host_glowsign"
transfer unit "$qemu" -cpu 4Kc "$unit_glowsign"
for part in out err status image; do
  if ! cmp -s "$work/unit.$part" "$work/host.$part"; then
    fail "$scenario: its $part differs (unit build first)"
    diff <(od -c "$work/unit.$part") <(od -c "$work/host.$part") | head -20
  fi
done
# A transfer that should have shown something did: an empty image on both
# sides would pass the comparison for the wrong reason.
case $scenario in
  well-behaved-* | japanese | wrong-first-byte | slow)
    [ -s "$work/unit.image" ] || fail "$scenario: the board took no image" ;;
  *) [ -s "$work/unit.image" ] && fail "$scenario: the board took an image" ;;
esac
echo "$scenario: status $(cat "$work/unit.status"), image $(wc -c <"$work/unit.image") bytes, output $(wc -c <"$work/unit.out") bytes"
finish_tests "$scenario"
