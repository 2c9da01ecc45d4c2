# Starting the web server (scripts/serve-form) for tests and the demo; sourced.
#
#   start_web_server SCRATCH PORT [serve-form options...]
#       starts scripts/serve-form (or $SERVE_FORM) in the background on 127.0.0.1:PORT, or on a
#       free port when PORT is "free" (tried up to three times, since another
#       program may take the port between choosing it and binding it); waits
#       at most 10 s per try for it to answer. Its standard output goes to
#       SCRATCH/serve.out. Sets web_port, web_url and web_server_pid; returns 1
#       when the server does not start.
#   stop_web_server
#       stops it (when running) and waits for it.
#   free_port
#       prints a TCP port on 127.0.0.1 that was free a moment ago.

web_server_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

start_web_server() {
  local scratch=$1 wanted=$2 attempts=1 attempt
  shift 2
  [ "$wanted" = free ] && attempts=3
  for ((attempt = 1; attempt <= attempts; attempt++)); do
    if [ "$wanted" = free ]; then web_port=$(free_port); else web_port=$wanted; fi
    : >"$scratch/serve.out"
    "${SERVE_FORM:-$web_server_repo/scripts/serve-form}" --port "$web_port" "$@" >"$scratch/serve.out" &
    web_server_pid=$!
    for _ in $(seq 100); do
      if grep -q '^serving ' "$scratch/serve.out"; then
        web_url="http://127.0.0.1:$web_port"
        return 0
      fi
      kill -0 "$web_server_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_web_server
  done
  return 1
}

stop_web_server() {
  if [ -n "${web_server_pid:-}" ]; then
    kill "$web_server_pid" 2>/dev/null || true
    wait "$web_server_pid" 2>/dev/null || true
    web_server_pid=""
  fi
}
