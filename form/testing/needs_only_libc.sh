#!/usr/bin/env bash
# Fails unless PROGRAM loads no shared library but the C library: glowform
# must not bring libstdc++, libgcc_s or libm into every request.
# Usage: needs_only_libc.sh PROGRAM
set -euo pipefail
needed=$(readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "needed: ${needed//$'\n'/ }"
[ "$needed" = libc.so.6 ]
