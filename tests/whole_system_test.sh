#!/usr/bin/env bash
# The whole system through the real web server and the real programs, on the
# simulated unit: form post -> busybox httpd -> glowform -> glowsign -> device
# interposer -> glowsim (the driver's code, simulated UARTs, indicator boards).
#
#   whole_system_test.sh BUILD_DIR SOURCE_DIR SCENARIO
#
# SCENARIO is one of: clean-post, silent-board, busy-point, both-points.
# Everything listens on 127.0.0.1 or a Unix socket in a temporary folder, and
# every wait is bounded.
set -uo pipefail
build=$(realpath "$1")
repo=$(realpath "$2")
scenario=$3
glowsim=$build/glowsim/glowsim
source "$repo/testing/web_server.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/glow-system.XXXXXX")
export GLOWSIM_DIR=$work/unit
server=""
failures=0

cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  "$glowsim" stop >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# start_system [glowsim start options...]: the unit, then the web server.
start_system() {
  mkdir -p "$work/www/boards"
  "$glowsim" start --boards-dir "$work/www/boards" "$@" || { echo "FAIL: glowsim start"; exit 1; }
  local env_args=() line
  while IFS= read -r line; do env_args+=(--env "$line"); done < <("$glowsim" env)
  if start_web_server "$work" free --root "$work/www" "${env_args[@]}" \
    --glowform "$build/form/glowform" --glowsign "$build/display/glowsign" \
    --log "$work/httpd.log"; then
    port=$web_port
    server=$web_server_pid
    return 0
  fi
  echo "FAIL: the web server did not start"
  cat "$work/httpd.log" 2>/dev/null
  exit 1
}

# post POINT UTF8_TEXT OUTFILE: posts the text as EUC-JP, as the form page does.
post() {
  local body
  body=$(printf '%s' "$2" | iconv -f UTF-8 -t EUC-JP |
    python3 -c 'import sys, urllib.parse; print("PORT='"$1"'&INPUT=" + urllib.parse.quote_plus(sys.stdin.buffer.read()), end="")')
  curl -s --max-time 30 --data-binary "$body" "http://127.0.0.1:$port/cgi-bin/glowform" >"$3"
}

expect_contains() {  # FILE TEXT WHAT
  grep -qF -- "$2" "$1" || fail "$3: no '$2' in $(basename "$1")"
}

count_of() {  # FILE TEXT
  grep -cF -- "$1" "$2"
}

# The board's image equals the preview of the same text.
expect_board_shows() {  # POINT UTF8_TEXT
  printf '%s' "$2" | iconv -f UTF-8 -t EUC-JP >"$work/text.euc"
  "$build/tools/glowpreview" --raw "$(cat "$work/text.euc")" >"$work/preview.raw" ||
    fail "glowpreview --raw failed"
  "$glowsim" image "$1" >"$work/board$1.raw"
  [ -s "$work/preview.raw" ] || fail "empty preview"
  cmp -s "$work/preview.raw" "$work/board$1.raw" ||
    fail "board $1 image ($(stat -c %s "$work/board$1.raw") bytes) differs from the preview ($(stat -c %s "$work/preview.raw") bytes)"
}

case $scenario in
clean-post)
  start_system
  post 1 'こんにちは LED' "$work/reply"
  expect_contains "$work/reply" "led output : OK<BR>" "clean post"
  expect_board_shows 1 'こんにちは LED'
  expect_contains "$work/httpd.log" "Finish" "clean post"
  "$glowsim" log >"$work/kernel.log"
  expect_contains "$work/kernel.log" "<6>xuart_open" "kernel log"
  expect_contains "$work/kernel.log" "<6>xuart_close" "kernel log"
  if grep -qF "<6>no receive data" "$work/kernel.log"; then fail "a clean transfer logged no receive data"; fi
  # The board page and the published picture are served beside the form.
  cp "$repo/web/boards.html" "$work/www/"
  curl -s --max-time 5 "http://127.0.0.1:$port/boards.html" | grep -q 'boards/board' ||
    fail "board page not served"
  for _ in $(seq 20); do
    grep -q '"imagesReceived": 1' "$work/www/boards/board1.json" 2>/dev/null && break
    sleep 0.1
  done
  curl -s --max-time 5 "http://127.0.0.1:$port/boards/board1.json" >"$work/status.json"
  expect_contains "$work/status.json" '"imagesReceived": 1' "board status"
  curl -s --max-time 5 "http://127.0.0.1:$port/boards/board1.png" | head -c 8 | od -An -tx1 |
    grep -q '89 50 4e 47' || fail "board picture is not a PNG"
  ;;
silent-board)
  start_system --board1 silent
  post 1 'こんにちは' "$work/reply"
  expect_contains "$work/reply" "led output : NG<BR>" "silent board"
  expect_contains "$work/httpd.log" "retry=3 error" "silent board"
  [ "$("$glowsim" image 1 | wc -c)" -eq 0 ] || fail "a silent board took an image"
  ;;
busy-point)
  start_system
  post 2 '同じ出力点' "$work/reply1" &
  first=$!
  post 2 '同じ出力点' "$work/reply2"
  wait "$first"
  oks=$(cat "$work/reply1" "$work/reply2" | count_of "led output : OK<BR>" -)
  ngs=$(cat "$work/reply1" "$work/reply2" | count_of "led output : NG<BR>" -)
  [ "$oks" -eq 1 ] && [ "$ngs" -eq 1 ] || fail "two posts to one point: $oks OK and $ngs NG"
  expect_contains "$work/httpd.log" "-- Can not open serial port." "busy point"
  ;;
both-points)
  start_system
  post 1 '一番' "$work/reply1" &
  first=$!
  post 2 '二番' "$work/reply2"
  wait "$first"
  expect_contains "$work/reply1" "led output : OK<BR>" "point 1 beside point 2"
  expect_contains "$work/reply2" "led output : OK<BR>" "point 2 beside point 1"
  expect_board_shows 1 '一番'
  expect_board_shows 2 '二番'
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

if ((failures)); then
  echo "--- server log"; cat "$work/httpd.log" 2>/dev/null
  echo "--- unit log"; "$glowsim" log 2>&1 | tail -40
  exit 1
fi
echo "PASS: $scenario"
