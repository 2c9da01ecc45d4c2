#!/usr/bin/env bash
# Runs the unit C library's checks under qemu-user and compares what they
# print with the expected text.
# Usage: run_unit_libc_check.sh QEMU PROGRAM EXPECTED
set -euo pipefail
qemu=$(command -v "$1") program=$2 expected=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
env -i PATH=/usr/bin:/bin "$qemu" -cpu 4Kc "$program" >"$out" || status=$?
diff -u "$expected" "$out"
exit "$status"
