#!/usr/bin/env bash
# Checks the unit builds of glowsign and glowform under qemu-user on the cases
# of cases.sh (the display command renders only: there is no device here).
#
#   check_unit_builds.sh syscalls QEMU UNIT_DIR SYSCALL_LIST
#       runs each case under QEMU -strace and fails when a program makes a
#       system call that SYSCALL_LIST (the unit kernel's calls) does not have;
#       prints the calls each program made
#   check_unit_builds.sh output QEMU UNIT_DIR GLOWSIGN GLOWFORM [RUNNER...]
#       fails unless standard output, standard error and exit status of each
#       case are byte for byte those of the programs GLOWSIGN and GLOWFORM
#       of a build on the C++ standard library, started through RUNNER
#       (nothing for this machine's own build, qemu -L ROOT for a target's)
#
# UNIT_DIR holds the unit builds, glowsign and glowform. QEMU runs them as a
# MIPS32 core without floating point (4Kc), so an instruction the unit's
# MIPS II/III core lacks, floating point included, fails the run.
set -euo pipefail
export LC_ALL=C

mode=$1 qemu=$(command -v "$2") unit_dir=$(realpath "$3")
shift 3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=cases.sh
source "$here/cases.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/stand-in" "$work/empty"
# The display command's stand-in for the form handler: a script, so that
# this machine runs it whichever processor the form handler was built for.
cat >"$work/stand-in/glowsign" <<'STANDIN'
#!/bin/sh
printf 'stand-in: %s [%s] %s\n' "$#" "$1" "$2"
exit "${STANDIN_STATUS:-0}"
STANDIN
chmod +x "$work/stand-in/glowsign"

# run_case PROGRAM NAME CASE OUT_PREFIX COMMAND_PREFIX...: runs case CASE of
# program NAME (glowsign or glowform), leaving OUT_PREFIX.out, .err and .status.
run_case() {
  local program=$1 name=$2 index=$3 out=$4
  shift 4
  local status=0
  if [ "$name" = glowsign ]; then
    display_args "$index"
    env -i PATH=/usr/bin:/bin "$@" "$program" "${args[@]}" \
      </dev/null >"$out.out" 2>"$out.err" || status=$?
  else
    form_case "$index"
    local path=$work/stand-in environment=()
    [ "$status" = missing ] && path=$work/empty
    [ "$length" != - ] && environment+=("CONTENT_LENGTH=$length")
    status_setting=$status
    status=0
    printf '%s' "$body" | env -i PATH="$path" STANDIN_STATUS="$status_setting" "${environment[@]}" \
      "$@" "$program" >"$out.out" 2>"$out.err" || status=$?
  fi
  echo "$status" >"$out.status"
}

case_count() { [ "$1" = glowsign ] && echo "$display_case_count" || echo "$form_case_count"; }

check_syscalls() {
  local list=$1 failed=0
  local allowed
  allowed=$(grep -v '^#' "$list" | awk '{print $1}' | sort -u)
  for name in glowsign glowform; do
    : >"$work/$name.calls"
    for ((i = 0; i < $(case_count $name); i++)); do
      local log=$work/$name.$i.strace
      run_case "$unit_dir/$name" "$name" "$i" "$work/$name.$i" "$qemu" -cpu 4Kc -strace -D "$log"
      # qemu writes "PID name(arguments) = result", one call a line.
      local calls
      calls=$(sed -nE 's/^[0-9]+ ([a-z_0-9]+)\(.*/\1/p' "$log" | sort -u)
      if ! grep -qx exit <<<"$calls"; then
        echo "FAIL $name case $i: no exit in its system calls; the trace was not read"
        failed=1
      fi
      local foreign
      foreign=$(comm -23 <(echo "$calls") <(echo "$allowed"))
      if [ -n "$foreign" ]; then
        echo "FAIL $name case $i: calls Linux 2.4.0 does not have: $(echo $foreign)"
        failed=1
      fi
      echo "$calls" >>"$work/$name.calls"
    done
    echo "$name: $(sort -u "$work/$name.calls" | tr '\n' ' ')"
  done
  return $failed
}

check_output() {
  local -A reference
  reference[glowsign]=$(realpath "$1")
  reference[glowform]=$(realpath "$2")
  shift 2
  # The runs get a PATH of their own: find the runner first.
  local runner=()
  [ $# -gt 0 ] && runner=("$(command -v "$1")" "${@:2}")
  local failed=0
  for name in glowsign glowform; do
    for ((i = 0; i < $(case_count $name); i++)); do
      run_case "$unit_dir/$name" "$name" "$i" "$work/unit.$name.$i" "$qemu" -cpu 4Kc
      run_case "${reference[$name]}" "$name" "$i" "$work/reference.$name.$i" "${runner[@]}"
      for part in out err status; do
        if ! cmp -s "$work/unit.$name.$i.$part" "$work/reference.$name.$i.$part"; then
          echo "FAIL $name case $i: its $part differs (unit build first)"
          diff <(od -c "$work/unit.$name.$i.$part") <(od -c "$work/reference.$name.$i.$part") | head -20
          failed=1
        fi
      done
    done
    echo "$name: $(case_count $name) cases compared"
  done
  return $failed
}

case $mode in
  syscalls) check_syscalls "$1" ;;
  output) check_output "$@" ;;
  *) echo "usage: $0 syscalls|output QEMU UNIT_DIR ..." >&2; exit 2 ;;
esac
