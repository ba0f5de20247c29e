#!/usr/bin/env bash
# End to end on Linux: the real program's wall clock is set back an hour while a game is played
# (libfaketime reads the offset from a file this test rewrites; the monotonic clock is left
# alone). The sessions uploaded add up to the play, none shorter than a minute and none ending
# before it starts.
# Usage (inside xvfb-run and dbus-run-session): e2e-linux-clock.sh PROGRAM STAND_IN CERT_DIR PORT
set -euo pipefail
PROGRAM=$1 STAND_IN=$2 CERT_DIR=$3 PORT=$4
source "$(dirname "$0")/lib/sandbox.sh"
source "$(dirname "$0")/lib/e2e.sh"

FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
SANDBOX=$(mktemp -d)
cleanup() {
  kill "${APP_PID:-}" "${GAME_PID:-}" "${STAND_IN_PID:-}" 2>/dev/null || true
  rm -rf "$SANDBOX"
}
trap cleanup EXIT
[ -e "$FAKETIME_LIB" ] || fail "libfaketime is not installed (scripts/install-deps.sh)"

sandbox_home
sandbox_keyring
sandbox_stand_in
STATE="$XDG_CONFIG_HOME/app.playtally.desktop/state.json"

# Read on every call, so that a rewrite steps the clock at once.
CLOCK_OFFSET="$SANDBOX/clock-offset"
echo "+0" > "$CLOCK_OFFSET"
LD_PRELOAD="$FAKETIME_LIB" FAKETIME_TIMESTAMP_FILE="$CLOCK_OFFSET" FAKETIME_NO_CACHE=1 \
  DONT_FAKE_MONOTONIC=1 "$PROGRAM" > "$SANDBOX/app.log" 2>&1 &
APP_PID=$!

wait_for 30 "a pairing code" has_pending_code
approve_pending_code > /dev/null || fail "couldn't approve the pairing code"
wait_for 20 "the device token in the Secret Service" keyring_has_token

"$STANDIN_GAME" 3600 &
GAME_PID=$!
PLAY_STARTED=$SECONDS
# A heartbeat names the game once its session counts.
wait_for 150 "a heartbeat naming the stand-in game" heartbeat_names_game
echo "-3600" > "$CLOCK_OFFSET"

# The first tick on the earlier clock ends the session at its last sighting and uploads it; the
# game plays on in a new session, which counts after a minute.
wait_for 90 "the session before the clock step logged" sessions_logged_of "$STANDIN_GAME_ID" 1
wait_for 150 "a counted session after the clock step" state_has_counted_session "$STATE"
kill "$GAME_PID"
wait "$GAME_PID" 2>/dev/null || true
PLAYED=$((SECONDS - PLAY_STARTED))
unset GAME_PID
wait_for 60 "the session after the clock step logged" sessions_logged_of "$STANDIN_GAME_ID" 2

# The sessions miss at most the ticks that no tracker sees: up to 30 s before the first sighting,
# after the last one and around the step (a tick every 30 s, 5 s spare for each).
control GET /_control/devices | python3 -c "
import json,sys
from datetime import datetime
at=lambda text: datetime.fromisoformat(text.replace('Z','+00:00')).timestamp()
# In the order they were uploaded: the later one is on the clock set back.
sessions=[[at(s['startedAt']),at(s['endedAt'])] for d in json.load(sys.stdin)
          for s in d.get('sessions',[]) if s['storeGameId']=='$STANDIN_GAME_ID']
played=$PLAYED
for start,end in sessions:
    if end-start < 60: sys.exit(f'a session of {end-start:.0f} s: {sessions}')
total=sum(end-start for start,end in sessions)
if not played-105 <= total <= played+1:
    sys.exit(f'sessions of {total:.0f} s in all for {played} s of play: {sessions}')
# It starts about an hour before the first ends.
if not sessions[0][1]-sessions[1][0] > 3000:
    sys.exit(f'the clock was not set back: {sessions}')
print(f'sessions of {[round(end-start) for start,end in sessions]} s, {total:.0f} s for {played} s of play')
" || fail "the sessions do not add up to the play"

end_as_at_log_off
echo "end to end, clock set back: passed"
