#!/usr/bin/env bash
# The form handler behind the real web server (busybox httpd), over HTTP on the
# loopback address, with the recording stand-in as the display command.
# Usage: form_over_http.sh SERVE_FORM GLOWFORM STANDIN
set -euo pipefail
SERVE_FORM=$1 GLOWFORM=$2 STANDIN=$3
source "$(dirname "$0")/../../testing/shell_test.sh"
make_scratch form-http
scratch=$work
source "$(dirname "$0")/serve_helpers.sh"
at_exit stop_server

# The arguments record of the stand-in for output point $1 and text $2.
record() { printf '2\n1:%s\n%d:%s\n' "$1" "${#2}" "$2"; }

# page GOT DECODED COMMAND TEXT OK|NG: the reply body of glowform, with the
# stand-in's line for TEXT (escaped) where the display command's lines join it.
page() {
  printf '<HTML><HEAD></HEAD><BODY>\nget string : %s<BR>change code EUC : %s<BR>command : %s<BR>stand-in got &quot;%s&quot;\nled output : %s<BR></BODY></HTML>\n' "$@"
}

start_server

# --- Japanese text posted as EUC-JP reaches the display command byte for byte.
euc_post() {
  local text reply
  text=$(printf 'こんにちは LED' | iconv -f UTF-8 -t EUC-JP)
  : >"$scratch/args"
  reply=$(LC_ALL=C curl -s --max-time 10 -D "$scratch/headers" --data 'PORT=2' \
    --data-urlencode "INPUT=$text" "$base_url/cgi-bin/glowform")
  grep -qi '^Content-type: text/html; charset=EUC-JP' "$scratch/headers" &&
    [[ $reply == *"led output : OK<BR></BODY></HTML>" ]] &&
    cmp -s "$scratch/args" <(LC_ALL=C record 2 "$text")
}
check "EUC-JP text reaches the display command unchanged" euc_post

# --- Without a body busybox httpd sets no CONTENT_LENGTH: glowform answers the
# single line "no contents." without a CGI header, and busybox passes it on
# after its own status line, so the client gets no header block at all.
no_contents() {
  local method=$1 request reply
  : >"$scratch/args"
  if [ "$method" = GET ]; then
    request=$'GET /cgi-bin/glowform HTTP/1.0\r\nHost: localhost\r\n\r\n'
  else
    request=$'POST /cgi-bin/glowform HTTP/1.0\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n'
  fi
  exec 3<>"/dev/tcp/127.0.0.1/${base_url##*:}"
  printf '%s' "$request" >&3
  reply=$(timeout 10 cat <&3 | od -An -c | tr -s ' \n' ' ')
  exec 3<&-
  [ "$reply" = "$(printf 'HTTP/1.1 200 OK\r\nno contents.\n' | od -An -c | tr -s ' \n' ' ')" ] &&
    [ ! -s "$scratch/args" ]
}
check "GET without a body gets only 'no contents.'" no_contents GET
check "POST with an empty body gets only 'no contents.'" no_contents POST

# --- 50 posts at once: every one gets its complete page and starts the display
# command once with its own text.
concurrent_posts() {
  local i ok=0
  : >"$scratch/args"
  for i in $(seq 50); do
    curl -s --max-time 120 --data "PORT=1&INPUT=message+$i" \
      "$base_url/cgi-bin/glowform" >"$scratch/reply.$i" &
  done
  wait $(jobs -p | grep -v "^$server_pid\$")
  for i in $(seq 50); do
    if cmp -s "$scratch/reply.$i" <(page "PORT=1&amp;INPUT=message+$i" \
        "PORT=1&amp;INPUT=message $i" "glowsign 1 \"message $i\"" "message $i" OK); then
      ok=$((ok + 1))
    else
      echo "reply $i:"; cat "$scratch/reply.$i"
    fi
  done
  # One record is three lines; sort whole records to compare regardless of order.
  paste -d '\t' - - - <"$scratch/args" | sort | tr '\t' '\n' >"$scratch/got-args"
  for i in $(seq 50); do record 1 "message $i" | paste -d '\t' - - -; done | sort | tr '\t' '\n' \
    >"$scratch/expected-args"
  [ "$ok" -eq 50 ] && cmp -s "$scratch/got-args" "$scratch/expected-args"
}
check "50 concurrent posts all get complete pages" concurrent_posts

# The display command's lines go to the server's log too, unescaped, and every
# post is stamped there.
check "display command output is in the server log" grep -q 'stand-in got "message 1"' "$scratch/server.log"
stamped() {
  [ "$(grep -cE '^--- [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} UTC form post of [0-9]+ bytes$' "$scratch/server.log")" -ge 50 ]
}
check "every post is stamped in the server log" stamped

finish_tests form_over_http
