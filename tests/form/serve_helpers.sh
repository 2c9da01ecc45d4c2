# Helpers for tests that run the form through the real web server; sourced.
# Needs: SERVE_FORM (the serve-form script), GLOWFORM, STANDIN (the recording
# display command stand-in), and a scratch folder in $scratch.

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the server on a free loopback port with the stand-in as glowsign,
# recording its arguments in $scratch/args; sets $base_url and $server_pid.
start_server() {
  local attempt port
  for attempt in 1 2 3; do
    port=$(free_port)
    : >"$scratch/serve.out"
    "$SERVE_FORM" --port "$port" --glowform "$GLOWFORM" --glowsign "$STANDIN" \
      --env "GLOWSIGN_STANDIN_LOG=$scratch/args" "$@" \
      --log "$scratch/server.log" >"$scratch/serve.out" &
    server_pid=$!
    for _ in $(seq 600); do
      if grep -q '^serving ' "$scratch/serve.out"; then
        base_url="http://127.0.0.1:$port"
        return 0
      fi
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    stop_server
  done
  echo "could not start the web server" >&2
  return 1
}

stop_server() {
  if [ -n "${server_pid:-}" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
