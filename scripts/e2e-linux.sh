#!/usr/bin/env bash
# End to end on Linux: the real program against the service stand-in, in a sandbox home, on a
# virtual display with a private session bus and keyring. Pairs, plays the stand-in game while a
# program of a stand-in Proton runs too, sees only the game's session logged, hands a second
# start over to the first, and ends on SIGTERM.
# Usage (inside xvfb-run and dbus-run-session): e2e-linux.sh PROGRAM STAND_IN CERT_DIR PORT OUT_DIR
set -euo pipefail
PROGRAM=$1 STAND_IN=$2 CERT_DIR=$3 PORT=$4 OUT=$5
source "$(dirname "$0")/lib/sandbox.sh"
source "$(dirname "$0")/lib/e2e.sh"

SANDBOX=$(mktemp -d)
mkdir -p "$OUT"
cleanup() {
  kill "${APP_PID:-}" "${GAME_PID:-}" "${TOOL_PID:-}" "${STAND_IN_PID:-}" 2>/dev/null || true
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

sandbox_home
# Proton's wineserver runs from Proton's own install while a Windows game plays.
sandbox_steam_proton "$HOME/.steam/steam/steamapps" "$(command -v sleep)"
sandbox_keyring
sandbox_stand_in

"$PROGRAM" > "$SANDBOX/app.log" 2>&1 &
APP_PID=$!

wait_for 30 "a pairing code" has_pending_code
sleep 2 # let the window draw the code
screenshot "$OUT/1-pairing-code.png"

CODE=$(pending_code)
TOKEN=$(approve_pending_code) || fail "couldn't approve the pairing code"
wait_for 20 "the device token in the Secret Service" keyring_has_token
autostart=$(grep -l -- '--background' "$XDG_CONFIG_HOME"/autostart/*.desktop 2>/dev/null || true)
[ -n "$autostart" ] || fail "no start-at-login entry after pairing"

"$STANDIN_GAME" 3600 &
GAME_PID=$!
"$PROTON_WINESERVER" 3600 &
TOOL_PID=$!
wait_for 150 "a heartbeat naming the stand-in game" heartbeat_names_game

kill "$GAME_PID" "$TOOL_PID"
wait "$GAME_PID" "$TOOL_PID" 2>/dev/null || true
unset GAME_PID TOOL_PID
wait_for 60 "the session logged once" session_logged_once
! requests_name_game "$PROTON_APP_ID" || fail "Proton was reported as a game"

# A second start hands over to the first, which shows its window, and ends at once.
timeout 20 "$PROGRAM" > "$SANDBOX/second.log" 2>&1 || fail "the second start did not end with 0"
running "$APP_PID" || fail "the first instance ended"
sleep 3
screenshot "$OUT/2-today.png"

kill -TERM "$APP_PID"
status=0; wait "$APP_PID" || status=$?
unset APP_PID
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
check_state_closed "$XDG_CONFIG_HOME/app.playtally.desktop/state.json"
check_log "$XDG_STATE_HOME/playtally/playtally.log" "$CODE"
# The device token and the pairing secret live only in the keyring and in memory; the scan of
# $HOME covers the log.
for secret in "$TOKEN" "$(pairing_secret)"; do
  check_no_secret "$secret" --exclude-dir=keyrings "$HOME" "$SANDBOX/app.log" "$SANDBOX/second.log"
done
echo "end to end: passed (screenshots in $OUT)"
