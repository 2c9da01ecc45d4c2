#!/usr/bin/env bash
# The whole system through the real web server and the real programs, on the
# simulated unit: form post -> busybox httpd -> glowform -> glowsign -> device
# interposer -> glowsim (the driver's code, simulated UARTs, indicator boards).
#
#   whole_system_test.sh BUILD_DIR SOURCE_DIR SCENARIO
#
# SCENARIO is one of: clean-post, silent-board, busy-point, both-points,
# private-unit, concurrent-posts. Everything listens on 127.0.0.1 or a Unix
# socket in a temporary folder, and every wait is bounded. No scenario depends
# on which of two processes runs first: a busy point is made busy by holding
# its device open, and concurrent posts are judged by consistency, not by who wins.
set -uo pipefail
build=$(realpath "$1")
repo=$(realpath "$2")
scenario=$3
glowsim=$build/glowsim/glowsim
source "$repo/testing/web_server.sh"
source "$repo/testing/shell_test.sh"

make_scratch system
export GLOWSIM_DIR=$work/unit
server=""
holder=""
at_exit '"$glowsim" stop >/dev/null 2>&1'
at_exit 'stop_pid "$server"'
at_exit 'stop_pid "$holder"'

# wait_for_line FILE REGEX SECONDS [PID]: until a line of FILE matches, at most
# SECONDS (and only while PID, when given, lives).
wait_for_line() {
  local deadline=$((SECONDS + $3))
  while ((SECONDS < deadline)); do
    grep -qE -- "$2" "$1" 2>/dev/null && return 0
    if [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null; then
      grep -qE -- "$2" "$1" 2>/dev/null
      return
    fi
    sleep 0.1
  done
  return 1
}

# hold_point POINT: opens the point's device node through the interposer, as
# any program would, and keeps it open until release_point. Returns once the
# open has succeeded, so the point is busy by construction. The holder is the
# build's small probe program, not an interpreter: python3 may be a script (a
# version manager's shim), and glowsim run preloads into a script what this
# build's programs need, in the sanitizer build the ASan runtime, which made
# the interpreter take over 30 s to start on a loaded machine.
hold_point() {
  mkfifo "$work/hold.in"
  "$glowsim" run -- "$build/glowsim/interposer_probe" "open:/dev/auxuart$1" hold close \
    <"$work/hold.in" >"$work/hold.out" 2>&1 &
  holder=$!
  exec 7>"$work/hold.in"
  wait_for_line "$work/hold.out" '^open ok$' 30 "$holder" || {
    echo "FAIL: could not hold point $1:"; cat "$work/hold.out"; exit 1
  }
}

# release_point: closes the held device (the interposer's close returns once
# the unit has released it) and waits for the holder to end.
release_point() {
  exec 7>&-
  wait_for_line "$work/hold.out" '^close 0$' 30 "$holder" || fail "the holder did not release"
  wait "$holder" 2>/dev/null
  holder=""
  rm -f "$work/hold.in"
}

# start_system [glowsim start options...]: the unit, then the web server.
start_system() {
  mkdir -p "$work/www/boards"
  "$glowsim" start --boards-dir "$work/www/boards" "$@" || { echo "FAIL: glowsim start"; exit 1; }
  local env_args=() line
  while IFS= read -r line; do env_args+=(--env "$line"); done < <("$glowsim" env)
  # The server runs in a session of its own, so that what it leaves behind
  # can be found.
  if WEB_SERVER_OWN_SESSION=1 start_web_server "$work" free --root "$work/www" "${env_args[@]}" \
    --glowform "$build/form/glowform" --glowsign "$build/display/glowsign" \
    --glowpreview "$build/tools/glowpreview" --log "$work/httpd.log"; then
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
  curl -s --max-time 120 --data-binary "$body" "http://127.0.0.1:$port/cgi-bin/glowform" >"$3"
}

expect_contains() {  # FILE TEXT WHAT
  grep -qF -- "$2" "$1" || fail "$3: no '$2' in $(basename "$1")"
}

# runs_in_log: the display command's runs in the server log, one line each:
# "TEXT<TAB>RESULT", RESULT being finish, busy or other. Each run's lines reach
# the log in one write when it exits, so runs do not interleave.
runs_in_log() {
  awk '
    function flush() { if (text != "") print text "\t" result; text = ""; result = "other" }
    /^convFontImage in$/ { flush(); result = "other"; next }
    /^input text = / { text = substr($0, 14); next }
    /^Finish$/ { result = "finish"; next }
    /^-- Can not open serial port\.$/ { result = "busy"; next }
    END { flush() }
  ' "$work/httpd.log"
}

# The processes left in the web server's session besides the server itself
# (the serve-form script and busybox httpd), zombies included.
leftover_processes() {
  ps -s "$server" -o pid=,stat=,args= | awk -v me="$server" '
    $1 == me { next }
    $3 == "busybox" && $4 == "httpd" && $2 !~ /Z/ { next }
    { print }'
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
  curl -s --max-time 5 -o "$work/boards.html" "http://127.0.0.1:$port/boards.html"
  curl -s --max-time 5 -o "$work/boards.js" "http://127.0.0.1:$port/boards.js"
  grep -q 'boards.js' "$work/boards.html" && grep -q 'boards/board' "$work/boards.js" ||
    fail "board page not served"
  wait_for_line "$work/www/boards/board1.json" '"imagesReceived": 1' 30
  curl -s --max-time 5 "http://127.0.0.1:$port/boards/board1.json" >"$work/status.json"
  expect_contains "$work/status.json" '"imagesReceived": 1' "board status"
  curl -s --max-time 5 "http://127.0.0.1:$port/boards/board1.png" | head -c 8 | od -An -tx1 |
    grep -q '89 50 4e 47' || fail "board picture is not a PNG"
  curl -s --max-time 5 "http://127.0.0.1:$port/boards/board1.bin" >"$work/published.raw"
  cmp -s "$work/published.raw" "$work/preview.raw" || fail "published raw image differs from the board's"
  ;;
silent-board)
  start_system --board1 silent
  post 1 'こんにちは' "$work/reply"
  expect_contains "$work/reply" "led output : NG<BR>" "silent board"
  expect_contains "$work/httpd.log" "retry=3 error" "silent board"
  [ "$("$glowsim" image 1 | wc -c)" -eq 0 ] || fail "a silent board took an image"
  ;;
busy-point)
  # Another program holds point 2 open (by construction, not by timing) while
  # the form posts to it; once it lets go, the same post goes through.
  start_system
  hold_point 2
  post 2 '同じ出力点' "$work/reply-busy"
  expect_contains "$work/reply-busy" "led output : NG<BR>" "post to a held point"
  expect_contains "$work/httpd.log" "-- Can not open serial port." "post to a held point"
  [ "$("$glowsim" image 2 | wc -c)" -eq 0 ] || fail "a held point's board took an image"
  # The other point is not affected by the held one.
  post 1 '隣の出力点' "$work/reply-other"
  expect_contains "$work/reply-other" "led output : OK<BR>" "post beside a held point"
  expect_board_shows 1 '隣の出力点'
  release_point
  post 2 '同じ出力点' "$work/reply-free"
  expect_contains "$work/reply-free" "led output : OK<BR>" "post after the release"
  expect_board_shows 2 '同じ出力点'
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
private-unit)
  # No unit running: `run` brings one up for the command alone and takes it
  # down afterwards, leaving nothing behind; the command's status comes back.
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp "$glowsim" run -- "$build/display/glowsign" 1 ABC >"$work/run.out" 2>&1 ||
    fail "glowsign under a private unit failed: $(tail -3 "$work/run.out")"
  expect_contains "$work/run.out" "Finish" "private unit"
  TMPDIR=$work/tmp "$glowsim" run -- sh -c 'exit 7'
  [ $? -eq 7 ] || fail "the command's exit status did not come back"
  [ -z "$(ls -A "$work/tmp")" ] || fail "the private unit left $(ls -A "$work/tmp")"
  "$glowsim" log >/dev/null 2>&1 && fail "a unit is still running after run"
  [ ! -e "$GLOWSIM_DIR" ] || fail "run made the shared unit directory"
  ;;
concurrent-posts)
  # 20 posts at once, alternating between the points. Which post gets a
  # point is up to the machine; what must hold is that each post's reply
  # agrees with its display command's run, and each board with the OKs.
  start_system
  pids=()
  for i in $(seq 20); do
    p=$((i % 2 + 1))
    post "$p" "point $p post $i" "$work/reply.$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  runs_in_log >"$work/runs"
  for p in 1 2; do
    oks=()
    for i in $(seq 20); do
      [ $((i % 2 + 1)) -eq "$p" ] || continue
      text="point $p post $i"
      result=$(awk -F '\t' -v t="$text" '$1 == t { print $2 }' "$work/runs")
      if grep -qF "led output : OK<BR>" "$work/reply.$i"; then
        [ "$result" = finish ] || fail "post $i said OK but its run ended '$result'"
        oks+=("$text")
      elif grep -qF "led output : NG<BR>" "$work/reply.$i"; then
        [ "$result" = busy ] || fail "post $i said NG but its run ended '$result' (not busy)"
      else
        fail "post $i got no complete page"
      fi
    done
    echo "point $p: ${#oks[@]} of 10 posts got the device"
    # Someone always holds a contended point, and that one succeeds.
    [ "${#oks[@]}" -ge 1 ] || fail "no post on point $p got the device"
    images=$("$glowsim" show "$p" | sed -n '1s/^board [12]: \([0-9]*\) image.*/\1/p')
    [ "$images" = "${#oks[@]}" ] || fail "board $p took $images images for ${#oks[@]} OK"
    "$glowsim" image "$p" >"$work/board$p.raw"
    shown=""
    for text in "${oks[@]}"; do
      "$build/tools/glowpreview" --raw "$text" >"$work/preview.raw"
      cmp -s "$work/preview.raw" "$work/board$p.raw" && shown=$text
    done
    [ -n "$shown" ] || fail "board $p shows none of the texts that said OK"
  done
  # Every CGI and display command has ended and been reaped, and both
  # points are free again.
  deadline=$((SECONDS + 30))
  while [ -n "$(leftover_processes)" ] && ((SECONDS < deadline)); do sleep 0.1; done
  left=$(leftover_processes)
  [ -z "$left" ] || fail "processes left behind: $left"
  hold_point 1
  release_point
  hold_point 2
  release_point
  ;;
*)
  echo "unknown scenario $scenario"
  exit 2
  ;;
esac

print_logs() {
  echo "--- server log"; cat "$work/httpd.log" 2>/dev/null
  echo "--- unit log"; "$glowsim" log 2>&1 | tail -40
}
finish_tests "$scenario" print_logs
