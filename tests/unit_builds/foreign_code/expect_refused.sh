#!/usr/bin/env bash
# The ELF check on a program the unit cannot run: it must fail, and name the
# refused e_flags and each foreign instruction with its function.
# Usage: expect_refused.sh CHECK OBJDUMP BYTE_ORDER PROGRAM
set -uo pipefail
check=$1 objdump=$2 order=$3 program=$4
out=$(python3 "$check" "$objdump" "$order" "$program" "$program")
status=$?
echo "$out"
failed=0
[ "$status" = 1 ] || { echo "FAIL: the check ended with $status, not 1"; failed=1; }
for expected in 'has EF_MIPS_ARCH bits' 'in choose: movn\|in choose: movz' 'in leading_zeros: clz' \
  'in scaled: [a-z.]*\.s' 'in sign_extended: seb'; do
  grep -q "$expected" <<<"$out" || { echo "FAIL: nothing matched '$expected'"; failed=1; }
done
exit $failed
