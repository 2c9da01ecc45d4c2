#!/usr/bin/env bash
# scripts/demo as a user runs it, started from this script as background jobs:
# clean usage, an unknown board behaviour refused before anything is built, a
# second demo beside a running one refused without harm to it, a second demo
# with its own unit directory and port whose printed commands reach its unit,
# the server log kept private and outside what the server serves, and SIGTERM
# and Ctrl-C (SIGINT, which a script's background job inherits ignored) both
# stopping a demo cleanly and leaving its log.
#
#   demo_test.sh BUILD_DIR SOURCE_DIR
#
# Every wait is bounded; units live in a temporary folder, ports are free ones.
set -uo pipefail
build=$(realpath "$1")
repo=$(realpath "$2")
demo=$repo/scripts/demo
glowsim=$build/glowsim/glowsim

source "$repo/testing/shell_test.sh"
make_scratch demo-test
export TMPDIR=$work
export XDG_STATE_HOME=$work/state
pids=()

stop_units() {
  local dir
  for dir in "$work"/unit-*; do [ -d "$dir" ] && GLOWSIM_DIR=$dir "$glowsim" stop >/dev/null 2>&1; done
}
at_exit stop_units
at_exit 'for pid in "${pids[@]}"; do stop_pid "$pid"; done'
source "$repo/testing/web_server.sh"  # free_port

# start_demo NAME PORT [options]: a demo with its unit in $work/unit-NAME,
# output in $work/NAME.out; sets demo_pid once it prints its addresses.
start_demo() {
  local name=$1 port=$2
  shift 2
  GLOWSIM_DIR=$work/unit-$name "$demo" --port "$port" --build-dir "$build" "$@" \
    >"$work/$name.out" 2>&1 &
  demo_pid=$!
  pids+=("$demo_pid")
  for _ in $(seq 3000); do
    grep -q 'message form:' "$work/$name.out" && return 0
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: demo $name did not start"
  cat "$work/$name.out"
  exit 1
}

# posts_ok PORT: a post to that demo's form reaches its board.
posts_ok() {
  local text
  text=$(printf 'まだ動く' | iconv -f UTF-8 -t EUC-JP)
  LC_ALL=C curl -s --max-time 30 --data 'PORT=1' --data-urlencode "INPUT=$text" \
    "http://127.0.0.1:$1/cgi-bin/glowform" | grep -q 'led output : OK'
}

# printed_log NAME: the server log that demo printed.
printed_log() { sed -n 's/^  server log: *//p' "$work/$1.out"; }

# log_kept_private NAME PORT: the server log is outside the document root,
# readable by its owner alone, and has each post stamped with glowsign's lines.
log_kept_private() {
  local name=$1 port=$2 log
  log=$(printed_log "$name")
  [ -f "$log" ] || { fail "demo $name printed no server log ($log)"; return; }
  [ "$(stat -c %a "$log")" = 600 ] || fail "demo $name's server log is not private: $(stat -c %a "$log")"
  [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:$port/httpd.log")" = 404 ] ||
    fail "demo $name serves httpd.log"
  [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://127.0.0.1:$port/$(basename "$log")")" = 404 ] ||
    fail "demo $name serves its server log"
  grep -qE '^--- .* UTC form post of [0-9]+ bytes$' "$log" || fail "demo $name's log has no stamped post"
  grep -qx 'Finish' "$log" || fail "demo $name's log has no line of glowsign"
}

# stops_cleanly NAME PID SIGNAL PORT
stops_cleanly() {
  local name=$1 pid=$2 signal=$3 port=$4
  kill -"$signal" "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "demo $name still runs after SIG$signal"; return; fi
  grep -q '^demo: stopped' "$work/$name.out" || fail "demo $name did not say it stopped after SIG$signal"
  GLOWSIM_DIR=$work/unit-$name "$glowsim" log >/dev/null 2>&1 && fail "demo $name left its unit running"
  curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && fail "demo $name left its web server running"
  grep -qF "the server log stays in $(printed_log "$name")" "$work/$name.out" && [ -s "$(printed_log "$name")" ] ||
    fail "demo $name did not keep its server log or say where"
}

# --- usage
"$demo" --help >"$work/help.out" 2>&1 || fail "--help failed"
head -1 "$work/help.out" | grep -q '^Usage: scripts/demo' || fail "--help does not start with the usage line"
grep -q '^#\|set -euo' "$work/help.out" && fail "--help prints script source"
grep -q 'GLOWSIM_DIR' "$work/help.out" && grep -q -- '--port' "$work/help.out" ||
  fail "--help does not say how to run a second demo"

# --- an unknown behaviour is refused before anything is configured or built,
# from the same list glowsim has
started=$SECONDS
"$demo" --board2 bogus --build-dir "$work/never-built" >"$work/bogus.out" 2>&1
status=$?
[ "$status" -eq 2 ] || fail "--board2 bogus ended with $status"
grep -q 'unknown board behaviour bogus (one of: well-behaved' "$work/bogus.out" ||
  fail "--board2 bogus does not say what is known: $(cat "$work/bogus.out")"
[ ! -e "$work/never-built" ] || fail "--board2 bogus configured a build"
((SECONDS - started < 10)) || fail "--board2 bogus took $((SECONDS - started)) s"
demo_list=$(sed -n 's/^behaviours=(\(.*\))$/\1/p' "$demo")
glowsim_list=$("$glowsim" --help 2>&1 | sed -n 's/^board behaviours B: \(.*\) (default.*/\1/p' | tr -d ',')
[ -n "$demo_list" ] && [ "$demo_list" = "$glowsim_list" ] ||
  fail "the demo's behaviours ($demo_list) are not glowsim's ($glowsim_list)"

# --- the demo installs only its own packages, all of them in the full list
while read -r package; do
  grep -qx "$package" "$repo/scripts/packages.txt" || fail "demo package $package is not in packages.txt"
done < <(grep -v '^\s*#' "$repo/scripts/demo-packages.txt" | grep -v '^\s*$')

# --- apt held by another process: the demo says what failed and what to do,
# after apt's own message, and builds nothing (stubs stand for dpkg, apt and sudo)
mkdir -p "$work/stubs"
printf '#!/bin/sh\nexit 1\n' >"$work/stubs/dpkg-query"
printf '#!/bin/sh\necho "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2\nexit 100\n' \
  >"$work/stubs/apt-get"
printf '#!/bin/sh\nexec "$@"\n' >"$work/stubs/sudo"
chmod +x "$work/stubs"/*
PATH=$work/stubs:$PATH GLOWSIM_DIR=$work/unit-locked "$demo" --port "$(free_port)" \
  --build-dir "$work/locked-build" >"$work/locked.out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "the demo with apt locked ended with $status"
grep -q 'Could not get lock' "$work/locked.out" && grep -q 'install-deps: could not install' "$work/locked.out" &&
  grep -q 'wait until it ends, then run this again' "$work/locked.out" &&
  grep -q '^demo: the packages it needs are missing' "$work/locked.out" ||
  fail "the demo with apt locked does not say what to do: $(cat "$work/locked.out")"
[ ! -e "$work/locked-build" ] || fail "the demo with apt locked went on to build"

# --- a first demo
port_a=$(free_port)
start_demo a "$port_a"
pid_a=$demo_pid
posts_ok "$port_a" || fail "the first demo's form does not answer OK"
grep -q 'scripts/install-deps --demo' "$work/a.out" || fail "the demo does not install its own packages alone"
log_kept_private a "$port_a"

# --- a second demo on the same unit directory is refused and harms nothing
port_b=$(free_port)
GLOWSIM_DIR=$work/unit-a timeout 300 "$demo" --port "$port_b" --build-dir "$build" >"$work/b.out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "a second demo on a running unit started (status 0)"
grep -q 'already running' "$work/b.out" || fail "the refusal does not say why: $(cat "$work/b.out")"
grep -q 'GLOWSIM_DIR=' "$work/b.out" && grep -q -- '--port' "$work/b.out" ||
  fail "the refusal does not say how to run a second demo"
grep -qF "To stop the running unit: GLOWSIM_DIR=$work/unit-a $glowsim stop" "$work/b.out" ||
  fail "the refusal's stop command does not name the unit's directory"
posts_ok "$port_a" || fail "the first demo broke after a refused second one"

# --- a second demo with its own directory and port runs beside the first
port_c=$(free_port)
start_demo c "$port_c" --board2 silent
pid_c=$demo_pid
posts_ok "$port_c" || fail "the second demo's form does not answer OK"
# The commands it prints, pasted into another terminal, reach its own unit.
run_line=$(grep -E '^    GLOWSIM_DIR=.* run -- ' "$work/c.out")
show_line=$(grep -E '^    GLOWSIM_DIR=.* show 1$' "$work/c.out")
if [ -z "$run_line" ] || [ -z "$show_line" ]; then
  fail "the second demo prints its commands without its GLOWSIM_DIR: $(cat "$work/c.out")"
else
  (unset GLOWSIM_DIR; cd "$work" && bash -c "$run_line" >"$work/c-run.out" 2>&1) ||
    fail "the printed run command failed: $(cat "$work/c-run.out")"
  GLOWSIM_DIR=$work/unit-c "$glowsim" image 1 >"$work/c-board1.bin"
  "$build/tools/glowpreview" --raw "$("$build/tools/glowtext" 'こんにちは')" >"$work/c-expected.bin" 2>/dev/null
  cmp -s "$work/c-board1.bin" "$work/c-expected.bin" ||
    fail "the printed run command did not reach the second demo's board 1"
  (unset GLOWSIM_DIR; bash -c "$show_line" >"$work/c-show.out" 2>&1) && [ -s "$work/c-show.out" ] ||
    fail "the printed show command failed: $(cat "$work/c-show.out")"
fi
stops_cleanly c "$pid_c" TERM "$port_c"
posts_ok "$port_a" || fail "the first demo broke after the second one stopped"

# --- Ctrl-C stops the first one, although it is a background job of a script
stops_cleanly a "$pid_a" INT "$port_a"

print_outputs() {
  local f
  for f in "$work"/*.out; do echo "--- $f"; cat "$f"; done
}
finish_tests demo print_outputs
