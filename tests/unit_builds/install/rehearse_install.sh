#!/usr/bin/env bash
# Rehearses README.md's install on a unit, here: lays out exactly the files of
# its install table in a temporary root, leaves the two configuration lines
# out as it says, serves the root's /www with busybox httpd, and checks the
# page, its scripts, the missing preview, and a post of the form through the
# unit's glowform and glowsign to a board of glowsim.
#
# The unit builds run under qemu-user through wrappers put in their places
# (this machine has no binfmt_misc); glowsign's wrapper runs the test build
# whose output points are glowsim's (port/testing/glowsim_points.c).
#
# Usage: rehearse_install.sh QEMU REPO UNIT_BUILD HOST_BUILD [COMMAND...]
#   UNIT_BUILD is the MIPS build folder (README's build-unit), HOST_BUILD the
#   build of this machine with glowsim and glowpreview. COMMAND (the browser
#   test) runs last, with INSTALL_URL, GLOWSIM, GLOWSIM_DIR and GLOWPREVIEW
#   set; its failure fails the rehearsal.
# Exits 77 (skipped) when busybox, curl or the host build's programs are missing.
set -uo pipefail
export LC_ALL=C
qemu=$(command -v "$1") repo=$(realpath "$2") unit_build=$(realpath "$3") host_build=$(realpath "$4")
shift 4
glowsim=$host_build/glowsim/glowsim
glowpreview=$host_build/tools/glowpreview
for program in "$glowsim" "$glowpreview" "$(command -v busybox)" "$(command -v curl)"; do
  if [ ! -x "$program" ]; then
    echo "SKIP: missing ${program:-busybox or curl}; build this machine's glowsim and glowpreview first"
    exit 77
  fi
done

source "$repo/testing/shell_test.sh"
make_scratch install
server=""
at_exit 'GLOWSIM_DIR=$work/unit "$glowsim" stop >/dev/null 2>&1'
at_exit 'stop_pid "$server"'
root=$work/root

# The install table: "| `from` | ... `to` | mode |" rows after its header, up
# to the first line that is no table row; from is the first path in
# backticks, to the last.
rows=$(awk '/^\| from this machine \| to the unit \| mode \|$/ { table = 1; next }
            table && !/^\|/ { exit }
            table && !/^\|---/ { print }' "$repo/README.md")
[ -n "$rows" ] || { echo "FAIL: no install table in README.md"; exit 1; }
while IFS='|' read -r _ from to mode _; do
  from=$(grep -o '`[^`]*`' <<<"$from" | head -1 | tr -d '`')
  to=$(grep -o '`[^`]*`' <<<"$to" | tail -1 | tr -d '`')
  mode=$(tr -d ' ' <<<"$mode")
  case $from in
    build-unit/*) source_file=$unit_build/${from#build-unit/} ;;
    *) source_file=$repo/$from ;;
  esac
  [ -f "$source_file" ] || { fail "README names $from, which is not there"; continue; }
  install -D -m "$mode" "$source_file" "$root$to"
  echo "$from -> $to ($mode)"
done <<<"$rows"
((failures == 0)) || exit 1

# What README says to leave out of the server's configuration.
sed -i -e '/^A:127\.0\.0\.1$/d' -e '/^D:\*$/d' "$root/etc/httpd.conf"

export GLOWSIM_DIR=$work/unit
"$glowsim" start >/dev/null || { echo "FAIL: glowsim start"; exit 1; }
socket=$("$glowsim" env | sed -n 's/^GLOWSIM_SOCKET=//p')

# Each MIPS program in the root becomes a wrapper that runs it under qemu;
# glowsign's runs the build whose output points are glowsim's.
while IFS= read -r program; do
  mv "$program" "$program.mips"
  if [ "$(basename "$program")" = glowsign ]; then
    cp "$unit_build/unit/glowsim/glowsign" "$program.mips"
  fi
  printf '#!/bin/sh\nGLOWSIM_SOCKET=%s exec %s -cpu 4Kc %s "$@"\n' "$socket" "$qemu" "$program.mips" >"$program"
  chmod 755 "$program"
done < <(find "$root" -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF' _ {} \; -print)

# The server, on a free port of 127.0.0.1 (a port taken in between: try again).
for attempt in 1 2 3; do
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  PATH=$root/usr/bin:/usr/bin:/bin busybox httpd -f -p "127.0.0.1:$port" -h "$root/www" \
    -c "$root/etc/httpd.conf" >"$work/httpd.log" 2>&1 &
  server=$!
  for ((tries = 0; tries < 100; tries++)); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break 2
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=""
done
[ -n "$server" ] || { echo "FAIL: busybox httpd did not serve"; cat "$work/httpd.log"; exit 1; }
url=http://127.0.0.1:$port

# The page and its scripts, with the types browsers need.
for page in /index.html /form.js /led_strip.js; do
  type=$(curl -s -f -o "$work/page" -w '%{content_type}' "$url$page") || { fail "GET $page"; continue; }
  case $page in
    *.html) [ "${type// /}" = 'text/html;charset=EUC-JP' ] || fail "$page served as '$type'" ;;
    *.js) [[ $type == text/javascript* ]] || fail "$page served as '$type'" ;;
  esac
  cmp -s "$work/page" "$root/www$page" || fail "$page is not the installed file"
done
# Every script the page loads is installed.
for script in $(grep -aoE "(src=\"|from ')[^\"']*\.js" "$root/www/index.html" "$root/www/"*.js | sed -E "s/.*(\"|')//"); do
  [ -f "$root/www/${script#./}" ] || fail "the page loads $script, which the install leaves out"
done
# No preview on the unit: the page shows its notice instead.
preview=$(curl -s -o /dev/null -w '%{http_code}' --data-binary 'INPUT=A' "$url/cgi-bin/glowpreview")
[ "$preview" != 200 ] || fail "a preview answered on the unit, which has none"
grep -qF 'No preview right now.' "$root/www/form.js" || fail "the page has no notice for a missing preview"

# A post of the form, as the page's encoder sends it: EUC-JP.
text=$(printf '取付 OK' | iconv -f UTF-8 -t EUC-JP)
body=$(printf '%s' "$text" | python3 -c 'import sys, urllib.parse; print("PORT=1&INPUT=" + urllib.parse.quote_plus(sys.stdin.buffer.read()), end="")')
curl -s --max-time 120 --data-binary "$body" "$url/cgi-bin/glowform" >"$work/reply"
grep -qF 'led output : OK<BR>' "$work/reply" || { fail "the post did not reach the board:"; cat "$work/reply" "$work/httpd.log"; }
"$glowsim" image 1 >"$work/board"
"$glowpreview" --raw "$text" >"$work/expected"
[ -s "$work/board" ] && cmp -s "$work/board" "$work/expected" || fail "board 1 does not show the posted text"
echo "install rehearsed: $(echo "$rows" | wc -l) files, board image $(wc -c <"$work/board") bytes"
if [ $# -gt 0 ]; then
  INSTALL_URL=$url/ GLOWSIM=$glowsim GLOWPREVIEW=$glowpreview "$@" || fail "$* failed"
fi
finish_tests install_rehearsal
