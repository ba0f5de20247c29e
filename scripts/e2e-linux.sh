#!/usr/bin/env bash
# End to end on Linux: the real program against the service stand-in, in a sandbox home, on a
# virtual display with a private session bus and keyring. Pairs, plays the stand-in game, sees
# the session logged, hands a second start over to the first, and ends on SIGTERM.
# Usage (inside xvfb-run and dbus-run-session): e2e-linux.sh PROGRAM STAND_IN CERT_DIR PORT OUT_DIR
set -euo pipefail
PROGRAM=$1 STAND_IN=$2 CERT_DIR=$3 PORT=$4 OUT=$5
source "$(dirname "$0")/lib/sandbox.sh"

SANDBOX=$(mktemp -d)
mkdir -p "$OUT"
cleanup() {
  kill "${APP_PID:-}" "${GAME_PID:-}" "${STAND_IN_PID:-}" 2>/dev/null || true
  rm -rf "$SANDBOX"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- program log"; cat "$SANDBOX/app.log" >&2 || true; exit 1; }
wait_for() { # wait_for SECONDS DESCRIPTION COMMAND...
  local deadline=$((SECONDS + $1)) what=$2; shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 1
  done
}

sandbox_home
sandbox_keyring
sandbox_stand_in

"$PROGRAM" > "$SANDBOX/app.log" 2>&1 &
APP_PID=$!

code() { control GET /_control/pairings | python3 -c 'import json,sys; p=[x for x in json.load(sys.stdin) if x["state"]=="pending"]; print(p[-1]["code"] if p else "")'; }
has_code() { [ -n "$(code)" ]; }
wait_for 30 "a pairing code" has_code
sleep 2 # let the window draw the code
screenshot "$OUT/1-pairing-code.png"

TOKEN=$(control POST /_control/approve "{\"code\":\"$(code)\"}" |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["deviceToken"])')
token_stored() {
  secret-tool lookup service "Playtally Desktop" user "device-token@https://127.0.0.1:$PORT" >/dev/null 2>&1
}
wait_for 20 "the device token in the Secret Service" token_stored
autostart=$(grep -l -- '--background' "$XDG_CONFIG_HOME"/autostart/*.desktop 2>/dev/null || true)
[ -n "$autostart" ] || fail "no start-at-login entry after pairing"

"$STANDIN_GAME" 3600 &
GAME_PID=$!
heartbeat_names_game() {
  control GET /_control/requests | python3 -c "
import json,sys
ok=any(r['target']=='/device/heartbeat' and '\"storeGameId\":\"$STANDIN_GAME_ID\"' in r['body'] for r in json.load(sys.stdin))
sys.exit(0 if ok else 1)"
}
wait_for 150 "a heartbeat naming the stand-in game" heartbeat_names_game

kill "$GAME_PID"; wait "$GAME_PID" 2>/dev/null || true; unset GAME_PID
session_logged() {
  control GET /_control/devices | python3 -c "
import json,sys
sessions=[s for d in json.load(sys.stdin) for s in d.get('sessions',[])]
sys.exit(0 if len(sessions)==1 and sessions[0]['storeGameId']=='$STANDIN_GAME_ID' else 1)"
}
wait_for 60 "the session logged once" session_logged

# A second start hands over to the first, which shows its window, and ends at once.
timeout 20 "$PROGRAM" > "$SANDBOX/second.log" 2>&1 || fail "the second start did not end with 0"
kill -0 "$APP_PID" || fail "the first instance ended"
sleep 3
screenshot "$OUT/2-today.png"

kill -TERM "$APP_PID"
status=0; wait "$APP_PID" || status=$?
unset APP_PID
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
python3 - "$XDG_CONFIG_HOME/app.playtally.desktop/state.json" <<'PY' || fail "state.json still holds an open session"
import json,sys
state=json.load(open(sys.argv[1]))
sys.exit(0 if state["tracker"]["open"]==[] and state["recent"] else 1)
PY
# The device token and the pairing secret live only in the keyring and in memory.
SECRET=$(control GET /_control/requests | python3 -c "
import json,sys
print(next(json.loads(r['body'])['secret'] for r in json.load(sys.stdin) if r['target'].endswith('/collect')))")
for secret in "$TOKEN" "$SECRET"; do
  if grep -rqF --exclude-dir=keyrings -- "$secret" "$HOME" "$SANDBOX/app.log" "$SANDBOX/second.log"; then
    fail "a secret was written to a file or the program's output"
  fi
done
echo "end to end: passed (screenshots in $OUT)"
