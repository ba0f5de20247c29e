#!/usr/bin/env bash
# End to end on Linux, time away: the program's test build that is away after 20 s without input
# (in place of 15 min), against the service stand-in on a virtual display. Pairs; switches "Don't
# count time away" on through the window; plays the stand-in game while keys are pressed, then
# presses none, and sees the session end at the last key press; presses keys again and sees a new
# session of the same game.
# Usage (inside xvfb-run and dbus-run-session): e2e-linux-away.sh PROGRAM STAND_IN CERT_DIR PORT OUT_DIR
set -euo pipefail
PROGRAM=$1 STAND_IN=$2 CERT_DIR=$3 PORT=$4 OUT=$5
source "$(dirname "$0")/lib/sandbox.sh"
source "$(dirname "$0")/lib/e2e.sh"
source "$(dirname "$0")/lib/add_game.sh"

AWAY_AFTER=20 # seconds, as the test build has it
TICK=30       # seconds between the tracker's ticks

SANDBOX=$(mktemp -d)
mkdir -p "$OUT"
cleanup() {
  kill "${APP_PID:-}" "${GAME_PID:-}" "${STAND_IN_PID:-}" "${WM_PID:-}" 2>/dev/null || true
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

sandbox_home
sandbox_keyring
sandbox_stand_in
openbox > "$SANDBOX/wm.log" 2>&1 &
WM_PID=$!

# Under the program's own name, which the window's accessibility tree goes by (page_ui.py).
mkdir -p "$SANDBOX/bin"
cp "$PROGRAM" "$SANDBOX/bin/playtally-desktop"
"$SANDBOX/bin/playtally-desktop" > "$SANDBOX/app.log" 2>&1 &
APP_PID=$!
wait_for 30 "a pairing code" has_pending_code
approve_pending_code >/dev/null || fail "couldn't approve the pairing code"
wait_for 20 "the device token in the Secret Service" keyring_has_token

wait_for 30 "the time-away switch, ticked" page_ui check "Don't count time away"
settings="$XDG_CONFIG_HOME/app.playtally.desktop/settings.json"
wait_for 10 "the setting in $settings" grep -q '"dontCountAway": true' "$settings"
raise_window
screenshot "$OUT/away-switched-on.png"

# Keys pressed every few seconds for SECONDS, as a player at the keyboard; prints the UTC
# instant of the last press in milliseconds.
keep_typing() { # keep_typing SECONDS
  local until=$((SECONDS + $1)) last=0
  while [ "$SECONDS" -lt "$until" ]; do
    xdotool key shift
    last=$(date +%s%3N)
    sleep 3
  done
  echo "$last"
}

# The endedAt of each session of the stand-in game the service logged, in milliseconds, oldest
# first.
logged_ends() {
  control GET /_control/devices | python3 -c "
import datetime,json,sys
for s in (s for d in json.load(sys.stdin) for s in d.get('sessions',[]) if s['storeGameId']=='$STANDIN_GAME_ID'):
    at=datetime.datetime.fromisoformat(s['endedAt'].replace('Z','+00:00'))
    print(int(at.timestamp()*1000))"
}

# Whether the newest logged session of the stand-in game ended at the last tick that saw the
# game before the key press at LAST_KEY (ms): at it or at most a tick and a little before it.
# (A machine stalled long enough between two key presses may split play; only the newest
# session is looked at.)
newest_ends_at_key() { # newest_ends_at_key LAST_KEY
  local ended
  ended=$(logged_ends | tail -1)
  [ -n "$ended" ] && [ "$ended" -le "$1" ] && [ "$ended" -gt $(($1 - (TICK + 2) * 1000)) ]
}

"$STANDIN_GAME" 3600 &
GAME_PID=$!
# A tick to open the session, more than a minute to count it, and a tick to see it counted.
last_key=$(keep_typing $((TICK + 60 + TICK + 10)))
wait_for $((AWAY_AFTER + 2 * TICK + 30)) "a session ending at the last key press, logged" \
  newest_ends_at_key "$last_key"
running "$GAME_PID" || fail "the game ended by itself"
first=$(logged_ends | wc -l)

# Back at the keyboard: a new session of the game still running.
last_key=$(keep_typing $((TICK + 60 + TICK + 10)))
wait_for $((AWAY_AFTER + 2 * TICK + 30)) "a new session after the player came back" \
  eval '[ "$(logged_ends | wc -l)" -gt "$first" ] && newest_ends_at_key "$last_key"'

end_as_at_log_off
echo "end to end, time away: passed"
