# What the shell tests share: a scratch folder, clean-up at exit, counted
# failures; sourced (bash).
#
#   make_scratch NAME
#       makes a private folder under $TMPDIR (else /tmp) for the script's
#       files and sets `work` to it; removed at exit, after the clean-up steps.
#   at_exit COMMAND
#       adds COMMAND (a string, evaluated at exit, so it sees the variables'
#       values then) to the clean-up; steps run last added first.
#   stop_pid PID
#       kills PID (when not empty) and waits for it.
#   fail MESSAGE...
#       prints "FAIL: MESSAGE" and counts it in `failures`; the script goes on.
#   check NAME COMMAND...
#       runs COMMAND: prints "ok - NAME", or fails with NAME.
#   finish_tests NAME [COMMAND]
#       when anything failed, runs COMMAND (e.g. to print logs) and exits 1;
#       otherwise prints "PASS: NAME".

failures=0
work=""
shell_test_exit_steps=()

make_scratch() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/glow-$1.XXXXXX") || {
    echo "FAIL: no scratch folder" >&2
    exit 1
  }
}

at_exit() { shell_test_exit_steps+=("$1"); }

stop_pid() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

shell_test_clean_up() {
  local i
  for ((i = ${#shell_test_exit_steps[@]} - 1; i >= 0; i--)); do
    eval "${shell_test_exit_steps[i]}" || true
  done
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap shell_test_clean_up EXIT

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

check() {
  local name=$1
  shift
  if "$@"; then echo "ok - $name"; else fail "$name"; fi
}

finish_tests() {
  if ((failures)); then
    if [ $# -ge 2 ]; then eval "$2"; fi
    exit 1
  fi
  echo "PASS: $1"
}
