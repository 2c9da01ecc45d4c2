# Helpers for tests that run the form through the real web server; sourced.
# Needs: SERVE_FORM (the serve-form script), GLOWFORM, STANDIN (the recording
# display command stand-in), and a scratch folder in $scratch.
source "$(dirname "${BASH_SOURCE[0]}")/../../testing/web_server.sh"

# Starts the server on a free loopback port with the stand-in as glowsign,
# recording its arguments in $scratch/args; sets $base_url and $server_pid.
start_server() {
  if start_web_server "$scratch" free --glowform "$GLOWFORM" --glowsign "$STANDIN" \
    --env "GLOWSIGN_STANDIN_LOG=$scratch/args" "$@" --log "$scratch/server.log"; then
    base_url=$web_url
    server_pid=$web_server_pid
    return 0
  fi
  echo "could not start the web server" >&2
  return 1
}

stop_server() {
  stop_web_server
  server_pid=""
}
