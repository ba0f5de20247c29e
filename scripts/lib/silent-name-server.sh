#!/usr/bin/env bash
# Runs a command in a network namespace of its own whose only name server, on 127.0.0.1, takes
# every question and never answers, with the resolver told to wait 30 s for it, once: every name
# lookup in there hangs for longer than any call of the program may last. Exits with the
# command's status, or 77 (a skipped test to CTest) where no namespace can be made.
#   scripts/lib/silent-name-server.sh COMMAND [ARG...]
set -euo pipefail
if [ "${PLAYTALLY_SILENT_NAME_SERVER:-}" != 127.0.0.1 ]; then
  # Root makes the namespaces itself (as in CI); anyone else maps to root in a user namespace.
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(--map-root-user)
  if ! unshare "${as_root[@]}" --net --mount true 2>/dev/null; then
    echo "skipped: this machine makes no network namespace for $(id -un)" >&2
    exit 77
  fi
  PLAYTALLY_SILENT_NAME_SERVER=127.0.0.1 exec unshare "${as_root[@]}" --net --mount -- "$0" "$@"
fi

# Inside: loopback up, the resolver's file replaced for this mount namespace only.
ip link set lo up
conf=$(mktemp)
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$conf"
mount --bind "$conf" /etc/resolv.conf

# A bound socket that is never read: questions queue up unanswered, and no "port unreachable"
# tells the resolver to give up early. It writes its sentinel once bound.
ready="$conf.ready"
python3 -c '
import signal, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 53))
open(sys.argv[1], "w").write("ready")
signal.pause()
' "$ready" &
server=$!
trap 'kill "$server" 2>/dev/null; rm -f "$conf" "$ready"' EXIT
for _ in $(seq 100); do
  [ -s "$ready" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$ready" ]; then
  echo "the silent name server did not start" >&2
  exit 1
fi
status=0
"$@" || status=$?
exit "$status"
