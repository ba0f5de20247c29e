#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only its loopback up, so that end-to-end
# runs, each serving the stand-in on the program's fixed port of 127.0.0.1, can go side by side.
# Where no namespace can be made, the runs take turns on a lock file instead.
#   scripts/lib/own-loopback.sh COMMAND [ARG...]
set -euo pipefail
if [ "${PLAYTALLY_OWN_LOOPBACK:-}" != 1 ]; then
  # Root makes the namespace itself (as in CI); anyone else maps to root in a user namespace.
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  if unshare "${as_root[@]}" --net true 2>/dev/null; then
    PLAYTALLY_OWN_LOOPBACK=1 exec unshare "${as_root[@]}" --net -- "$0" "$@"
  fi
  exec flock "${TMPDIR:-/tmp}/playtally-stand-in-port.lock" "$@"
fi
ip link set lo up
exec "$@"
