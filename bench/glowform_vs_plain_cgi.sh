#!/usr/bin/env bash
# glowform against a plain C CGI program (bench/plain_cgi.c) that reads the
# body and starts the same stand-in display command, run side by side (one
# request of each in turn) so that both see the same machine load.
# Usage: bench/glowform_vs_plain_cgi.sh [BUILD_DIR] [ROUNDS]   (defaults: build 200)
# Prints requests per second of each and glowform's share of the floor's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
rounds=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/standin"
cc -O2 -o "$work/standin/glowsign" "$here/cgi_stub.c"
cc -O2 -o "$work/plain_cgi" "$here/plain_cgi.c"
cc -O2 -o "$work/cgi_rounds" "$here/cgi_rounds.c"
printf 'PORT=1&INPUT=Hello+World%%21+%%A4%%B3%%A4%%F3%%A4%%CB%%A4%%C1%%A4%%CF' >"$work/body"

echo "needed libraries of glowform: $(readelf -d "$build/form/glowform" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' | tr '\n' ' ')"
"$work/cgi_rounds" "$rounds" "$work/body" "$work/standin" "$build/form/glowform" "$work/plain_cgi" |
  awk -v rounds="$rounds" '
    { rate[NR] = $2 }
    END {
      printf "%d requests each, side by side\n", rounds
      printf "glowform:  %8.1f requests/s\n", rate[1]
      printf "plain CGI: %8.1f requests/s\n", rate[2]
      printf "glowform / plain CGI: %.3f\n", rate[1] / rate[2]
    }'
