#!/usr/bin/env bash
# The display command's terminal path seen from outside.
#
#   serial_adapter_test.sh SCENARIO GLOWSIM GLOWSIGN PROBE
#
# unit-log: on the unit's driver (glowsim), a transfer leaves no "ioctl error"
#   line in the kernel log: the terminal path sends the driver nothing. A
#   request the driver does not know is made first, to show that such a
#   request is logged and so would be seen (PROBE, the program that makes
#   device calls as told, makes it).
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
probe=$(realpath "$4")
here=$(dirname "$(realpath "$0")")

source "$here/../testing/shell_test.sh"
make_scratch adapter
export GLOWSIM_DIR=$work/unit
board_pid=""
at_exit '"$glowsim" stop >/dev/null 2>&1'
at_exit 'stop_pid "$board_pid"'

count_of() {  # TEXT FILE
  grep -cF -- "$1" "$2"
}

case $scenario in
unit-log)
  "$glowsim" start >/dev/null || { echo "FAIL: glowsim start"; exit 1; }
  # An unknown request (TCGETS) on the unit's node: the driver logs it.
  "$glowsim" run -- "$probe" open:/dev/auxuart1 request:$((0x5401)) close >/dev/null ||
    fail "the unknown request could not be made"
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
pty-board)
  mkdir -p "$work/boards"
  "$glowsim" board --pty --behaviour well-behaved --boards-dir "$work/boards" \
    >"$work/board.out" 2>&1 &
  board_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/board.out" ] && break
    sleep 0.1
  done
  terminal=$(head -n 1 "$work/board.out")
  case $terminal in
  /dev/pts/*) ;;
  *) echo "FAIL: glowsim board printed no terminal: $(cat "$work/board.out")"; exit 1 ;;
  esac
  [ -c "$terminal" ] || fail "$terminal is not a character device"

  "$here/with_device_node.sh" /dev/auxuart1 "$terminal" "$glowsign" 1 "Hi" >"$work/glowsign.out"
  status=$?
  [ "$status" -ne 125 ] || { echo "SKIP: no unprivileged user namespaces"; exit 77; }
  [ "$status" -eq 0 ] || fail "glowsign exited with $status"
  tail -n 1 "$work/glowsign.out" | grep -qx "Finish" || fail "no Finish line"

  # Two ASCII characters: 32 image bytes.
  "$glowsim" show 1 >"$work/show.out" || fail "glowsim show 1"
  head -n 1 "$work/show.out" | grep -qx "board 1: 1 image(s) received, last 32 bytes" ||
    fail "show: $(head -n 1 "$work/show.out")"
  [ "$("$glowsim" image 1 | wc -c)" -eq 32 ] || fail "glowsim image 1 is not 32 bytes"
  "$glowsim" log >"$work/board.log"
  grep -qF -- "--- board on $terminal (well-behaved)" "$work/board.log" || fail "log names no board"
  grep -qx "  frame 32 bytes" "$work/board.log" || fail "log shows no frame"
  for _ in $(seq 50); do
    grep -q '"imagesReceived": 1' "$work/boards/board1.json" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '"behaviour": "well-behaved", "imagesReceived": 1, "lastLength": 32' \
    "$work/boards/board1.json" || fail "board1.json: $(cat "$work/boards/board1.json")"
  head -c 8 "$work/boards/board1.png" | od -An -tx1 | grep -q '89 50 4e 47' ||
    fail "board1.png is not a PNG"

  "$glowsim" stop >/dev/null || fail "glowsim stop"
  wait "$board_pid"
  status=$?
  board_pid=""
  [ "$status" -eq 0 ] || fail "the board exited with $status"
  tail -n 1 "$work/board.out" | grep -qx "glowsim: board stopped" || fail "no clean stop"
  [ ! -e "$GLOWSIM_DIR/unit.sock" ] || fail "socket left behind"
  [ ! -e "$GLOWSIM_DIR/unit.pid" ] || fail "pid file left behind"
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

print_logs() {
  echo "--- glowsign"; cat "$work/glowsign.out" 2>/dev/null
  echo "--- unit log"; "$glowsim" log 2>&1 | tail -40
}
finish_tests "$scenario" print_logs
