#!/usr/bin/env bash
# The display command's terminal path seen from outside.
#
#   serial_adapter_test.sh SCENARIO GLOWSIM GLOWSIGN
#
# unit-log: on the unit's driver (glowsim), a transfer leaves no "ioctl error"
#   line in the kernel log: the terminal path sends the driver nothing. A
#   request the driver does not know is made first, to show that such a
#   request is logged and so would be seen.
# pty-board: glowsim board --pty prints its terminal, glowsign sends an image
#   to it, show, log and the board pictures tell of it, and the board stops
#   cleanly. glowsign runs in a private mount namespace whose /dev holds only
#   /dev/auxuart1, a symlink to the terminal.
#
# The unit lives in a temporary folder; every wait is bounded.
set -uo pipefail
scenario=$1
glowsim=$(realpath "$2")
glowsign=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/glow-adapter.XXXXXX")
export GLOWSIM_DIR=$work/unit
board_pid=""
failures=0

cleanup() {
  if [ -n "$board_pid" ]; then
    kill "$board_pid" 2>/dev/null
    wait "$board_pid" 2>/dev/null
  fi
  "$glowsim" stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

count_of() {  # TEXT FILE
  grep -cF -- "$1" "$2"
}

case $scenario in
unit-log)
  "$glowsim" start >/dev/null || { echo "FAIL: glowsim start"; exit 1; }
  # An unknown request (TCGETS) on the unit's node: the driver logs it.
  "$glowsim" run -- python3 -c '
import fcntl, os, sys
fd = os.open("/dev/auxuart1", os.O_RDWR)
try:
    fcntl.ioctl(fd, 0x5401, bytes(64))
except OSError:
    pass
os.close(fd)' || fail "the unknown request could not be made"
  "$glowsim" log >"$work/before.log"
  before=$(count_of "ioctl error" "$work/before.log")
  [ "$before" -eq 1 ] || fail "an unknown request left $before 'ioctl error' lines, not 1"

  "$glowsim" run -- "$glowsign" 1 "Adapter" >"$work/glowsign.out"
  status=$?
  [ "$status" -eq 0 ] || fail "glowsign exited with $status"
  tail -n 1 "$work/glowsign.out" | grep -qx "Finish" || fail "no Finish line"
  "$glowsim" log >"$work/after.log"
  grep -qF "<6>xuart_close" "$work/after.log" || fail "the transfer did not reach the driver"
  after=$(count_of "ioctl error" "$work/after.log")
  [ "$after" -eq "$before" ] || fail "the transfer added $((after - before)) 'ioctl error' line(s)"
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

if ((failures)); then
  echo "--- glowsign"; cat "$work/glowsign.out" 2>/dev/null
  echo "--- unit log"; "$glowsim" log 2>&1 | tail -40
  exit 1
fi
echo "PASS: $scenario"
