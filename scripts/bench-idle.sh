#!/usr/bin/env bash
# How light the Linux build is at rest. Pairs the program with the service stand-in in a sandbox
# home, starts it again paired (so its window stays closed, as after a login), leaves it idle for
# MINUTES (default 10) and prints its peak memory, its proportional set size, the CPU time it used
# and how often its threads woke; then opens and closes its window ten times and prints its memory
# again, and whether the web engine was ever loaded into it. Last it prints each goal with its
# figure and whether it was met. Runs on a virtual display with a private session bus and keyring,
# like the end-to-end test.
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

PROGRAM=$top/build/linux/desktop/src/app/playtally-desktop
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
pss_kib() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
# Context switches, voluntary and not, of all the process's threads: each one is a wake-up.
switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null |
    awk '$1 == "voluntary_ctxt_switches:" || $1 == "nonvoluntary_ctxt_switches:" { n += $2 } END { print n + 0 }'
}
# Resident memory of the processes the program started (its window, the web engine's helpers), summed.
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
sleep 5 # start-up is not idleness
start_cpu=$(cpu_seconds "$APP_PID")
start_switches=$(switches "$APP_PID")
echo "Paired and idle with the window closed for $MINUTES minutes..."
sleep $((MINUTES * 60))
idle_rss=$(kib "$APP_PID" VmRSS)
idle_peak=$(kib "$APP_PID" VmHWM)
idle_cpu=$(awk -v a="$start_cpu" -v b="$(cpu_seconds "$APP_PID")" 'BEGIN { printf "%.2f", b - a }')
per_minute=$(awk -v a="$start_switches" -v b="$(switches "$APP_PID")" -v m="$MINUTES" \
  'BEGIN { printf "%.1f", (b - a) / m }')
echo "after $MINUTES min idle: peak RSS $(mib "$idle_peak"), RSS $(mib "$idle_rss")," \
     "PSS $(mib "$(pss_kib "$APP_PID")"), CPU $idle_cpu s while idle," \
     "$per_minute context switches per minute over all threads"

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
     "($(mib $((closed_rss - idle_rss))) above idle), PSS $(mib "$(pss_kib "$APP_PID")")," \
     "processes left behind $(mib "$(helpers_kib)"), CPU $(cpu_seconds "$APP_PID") s"
if grep -q libwebkit2gtk "/proc/$APP_PID/maps"; then engine="loaded"; else engine="never loaded"; fi
echo "the web engine in the tracker's own process: $engine"

# One line per goal: the figure, the limit, and whether it was met.
goal() { # goal TEXT FIGURE LIMIT
  awk -v text="$1" -v figure="$2" -v limit="$3" \
    'BEGIN { printf "goal: %-52s %8s <= %-6s %s\n", text, figure, limit, (figure <= limit ? "met" : "MISSED") }'
}
echo
goal "MiB above idle after 10 window open/close cycles" \
  "$(awk -v k=$((closed_rss - idle_rss)) 'BEGIN { printf "%.1f", k / 1024 }')" 5
goal "wake-ups per minute while idle (30 s tick)" "$per_minute" 3
goal "CPU seconds while idle, per 10 minutes" \
  "$(awk -v s="$idle_cpu" -v m="$MINUTES" 'BEGIN { printf "%.2f", s * 10 / m }')" 1
goal "peak resident MiB while idle" "$(awk -v k="$idle_peak" 'BEGIN { printf "%.1f", k / 1024 }')" 40
