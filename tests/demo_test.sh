#!/usr/bin/env bash
# scripts/demo as a user runs it, started from this script as background jobs:
# clean usage, a second demo beside a running one refused without harm to it,
# a second demo with its own unit directory and port, and SIGTERM and Ctrl-C
# (SIGINT, which a script's background job inherits ignored) both stopping a
# demo cleanly.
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

# stops_cleanly NAME PID SIGNAL PORT
stops_cleanly() {
  local name=$1 pid=$2 signal=$3 port=$4
  kill -"$signal" "$pid"
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then fail "demo $name still runs after SIG$signal"; return; fi
  grep -q '^demo: stopped' "$work/$name.out" || fail "demo $name did not say it stopped after SIG$signal"
  GLOWSIM_DIR=$work/unit-$name "$glowsim" log >/dev/null 2>&1 && fail "demo $name left its unit running"
  curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$port/" && fail "demo $name left its web server running"
}

# --- usage
"$demo" --help >"$work/help.out" 2>&1 || fail "--help failed"
head -1 "$work/help.out" | grep -q '^Usage: scripts/demo' || fail "--help does not start with the usage line"
grep -q '^#\|set -euo' "$work/help.out" && fail "--help prints script source"
grep -q 'GLOWSIM_DIR' "$work/help.out" && grep -q -- '--port' "$work/help.out" ||
  fail "--help does not say how to run a second demo"

# --- a first demo
port_a=$(free_port)
start_demo a "$port_a"
pid_a=$demo_pid
posts_ok "$port_a" || fail "the first demo's form does not answer OK"

# --- a second demo on the same unit directory is refused and harms nothing
port_b=$(free_port)
GLOWSIM_DIR=$work/unit-a timeout 300 "$demo" --port "$port_b" --build-dir "$build" >"$work/b.out" 2>&1
status=$?
[ "$status" -ne 0 ] || fail "a second demo on a running unit started (status 0)"
grep -q 'already running' "$work/b.out" || fail "the refusal does not say why: $(cat "$work/b.out")"
grep -q 'GLOWSIM_DIR=' "$work/b.out" && grep -q -- '--port' "$work/b.out" ||
  fail "the refusal does not say how to run a second demo"
posts_ok "$port_a" || fail "the first demo broke after a refused second one"

# --- a second demo with its own directory and port runs beside the first
port_c=$(free_port)
start_demo c "$port_c" --board2 silent
pid_c=$demo_pid
posts_ok "$port_c" || fail "the second demo's form does not answer OK"
stops_cleanly c "$pid_c" TERM "$port_c"
posts_ok "$port_a" || fail "the first demo broke after the second one stopped"

# --- Ctrl-C stops the first one, although it is a background job of a script
stops_cleanly a "$pid_a" INT "$port_a"

print_outputs() {
  local f
  for f in "$work"/*.out; do echo "--- $f"; cat "$f"; done
}
finish_tests demo print_outputs
