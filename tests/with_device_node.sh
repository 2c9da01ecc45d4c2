#!/bin/sh
# with_device_node.sh NODE TERMINAL COMMAND [ARG...]
#
# Runs COMMAND in a private user and mount namespace in which /dev is an empty
# tmpfs holding one symlink, NODE (e.g. /dev/auxuart1), to TERMINAL (a
# pseudo-terminal's slave such as /dev/pts/3, reached through a bind mount of
# its folder). Nothing is written to the machine's /dev, and COMMAND runs
# unchanged, with no interposer: it meets a terminal device as it would
# behind a USB-serial adapter. Needs unprivileged user namespaces
# (unshare --user); exits 125 when they are not available.
set -eu
node=$1
terminal=$2
shift 2
mounts=$(mktemp -d "${TMPDIR:-/tmp}/glow-devnode.XXXXXX")
trap 'rmdir "$mounts"' EXIT
unshare --user --map-root-user --mount true 2>/dev/null || {
  echo "with_device_node.sh: no unprivileged user namespaces" >&2
  exit 125
}
status=0
unshare --user --map-root-user --mount sh -c '
  set -e
  mount --bind "${2%/*}" "$3"
  mount -t tmpfs glow-test-dev /dev
  ln -s "$3/${2##*/}" "$1"
  shift 3
  exec "$@"' sh "$node" "$terminal" "$mounts" "$@" || status=$?
exit $status
