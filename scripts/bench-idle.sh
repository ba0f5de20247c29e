#!/usr/bin/env bash
# How light the Linux build is at rest. Pairs the program with the service stand-in in a sandbox
# home, starts it again paired (so its window stays closed, as after a login), leaves it idle for
# MINUTES (default 10) and prints its peak memory and the CPU time it used; then opens and closes
# its window ten times and prints its memory again. Runs on a virtual display with a private
# session bus and keyring, like the end-to-end test.
# Usage: scripts/bench-idle.sh [MINUTES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
MINUTES=${1:-10}
if [ -z "${PLAYTALLY_BENCH_INSIDE:-}" ]; then
  cd "$top"
  scripts/install-deps.sh
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "$(nproc)" --target playtally-desktop playtally-service-stand-in >/dev/null
  exec env PLAYTALLY_BENCH_INSIDE=1 xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$0" "$@" 2>"$top/build/linux/bench-session.log" # its services are chatty
fi
exec 2>&1 # this script's own errors still show

PROGRAM=$top/build/linux/desktop/src/main/playtally-desktop
STAND_IN=$top/build/linux/tools/service-stand-in/playtally-service-stand-in
CERT_DIR=$top/build/linux/stand-in-certs
PORT=47843
source "$top/scripts/lib/sandbox.sh"
SANDBOX=$(mktemp -d)
trap 'kill ${APP_PID:-} ${STAND_IN_PID:-} 2>/dev/null; rm -rf "$SANDBOX"' EXIT
sandbox_home
sandbox_keyring
sandbox_stand_in

source "$top/scripts/lib/e2e.sh"

kib() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }
cpu_seconds() { # user + system time of the process, from /proc/PID/stat
  awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$1/stat"
}
# Resident memory of the web engine's helper processes the program started, summed.
helpers_kib() {
  local total=0 pid
  for pid in $(pgrep -P "$APP_PID" || true); do total=$((total + $(kib "$pid" VmRSS))); done
  echo "$total"
}

# Pair once: the first start shows the code, the stand-in approves it.
"$PROGRAM" >"$SANDBOX/app.log" 2>&1 &
APP_PID=$!
wait_for 30 "a pairing code" has_pending_code
approve_pending_code >/dev/null || fail "couldn't approve the pairing code"
wait_for 20 "the device token in the Secret Service" keyring_has_token
kill -TERM "$APP_PID"; wait "$APP_PID" || true

"$PROGRAM" --background >>"$SANDBOX/app.log" 2>&1 &
APP_PID=$!
echo "Paired and idle with the window closed for $MINUTES minutes..."
sleep $((MINUTES * 60))
idle_rss=$(kib "$APP_PID" VmRSS)
echo "after $MINUTES min idle: peak RSS $(mib "$(kib "$APP_PID" VmHWM)"), RSS $(mib "$idle_rss"), CPU $(cpu_seconds "$APP_PID") s"

window_mapped() { xwininfo -root -tree 2>/dev/null | grep -q '"Playtally"'; }
window_gone() { ! window_mapped; }
for _ in $(seq 10); do
  "$PROGRAM" >>"$SANDBOX/second.log" 2>&1 # hands over: the first instance shows its window
  wait_for 20 "the window" window_mapped
  sleep 2 # let the page load and draw
  python3 "$top/scripts/lib/close_window.py" Playtally
  wait_for 20 "the window to close" window_gone
done
sleep 5
closed_rss=$(kib "$APP_PID" VmRSS)
echo "after opening and closing the window 10 times: RSS $(mib "$closed_rss")" \
     "($(mib $((closed_rss - idle_rss))) above idle), web engine helpers $(mib "$(helpers_kib)")," \
     "CPU $(cpu_seconds "$APP_PID") s"
