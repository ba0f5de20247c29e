#!/usr/bin/env bash
# End to end on Linux: the real program against the service stand-in, in a sandbox home, on a
# virtual display run by a window manager, with a private session bus and keyring. Pairs; binds a
# native program and a Wine program through the window's "Add Game"; plays them and the stand-in
# game while a program of a stand-in Proton runs too; removes a binding through the window and
# sees that session end; sees only the games' sessions logged; hands a second start over to the
# first, and ends on SIGTERM.
# Usage (inside xvfb-run and dbus-run-session): e2e-linux.sh PROGRAM STAND_IN CERT_DIR PORT OUT_DIR
set -euo pipefail
PROGRAM=$1 STAND_IN=$2 CERT_DIR=$3 PORT=$4 OUT=$5
source "$(dirname "$0")/lib/sandbox.sh"
source "$(dirname "$0")/lib/e2e.sh"
source "$(dirname "$0")/lib/add_game.sh"

SANDBOX=$(mktemp -d)
mkdir -p "$OUT"
cleanup() {
  kill "${APP_PID:-}" "${GAME_PID:-}" "${TOOL_PID:-}" "${STAND_IN_PID:-}" "${NATIVE_PID:-}" \
    "${WINE_PROGRAM_PID:-}" "${WM_PID:-}" 2>/dev/null || true
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

sandbox_home
# Proton's wineserver runs from Proton's own install while a Windows game plays.
sandbox_steam_proton "$HOME/.steam/steam/steamapps" "$(command -v sleep)"
sandbox_keyring
sandbox_stand_in
# A desktop has a window manager: it lists the windows (_NET_CLIENT_LIST) and gives focus.
openbox > "$SANDBOX/wm.log" 2>&1 &
WM_PID=$!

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

# Programs no launcher and no known list names, each with a window: a native one in the home,
# and one run the way Wine runs a Windows program from its prefix.
NATIVE="$HOME/Games/Retro Thing/RetroThing"
mkdir -p "$(dirname "$NATIVE")"
cp "$(command -v zenity)" "$NATIVE"
"$NATIVE" --info --text "Retro Thing" >/dev/null 2>&1 &
NATIVE_PID=$!
start_as_wine_program "$HOME/.wine" Games/Indie/indie.exe zenity --info --text Indie
PORTAL_2=72 HADES=113112 # the stand-in's catalogue ids of the games they are bound to

wait_for 20 "the Add Game button" page_shows_button "Add Game"
page_ui click "Add Game" || fail "couldn't press Add Game"
wait_for 20 "both programs in the Add Game list" \
  eval 'page_shows_button "RetroThing " && page_shows_button "indie "'
raise_window
screenshot "$OUT/3-add-game.png"
page_ui click "Cancel" || fail "couldn't close Add Game"
bind_through_window RetroThing "Portal" "Portal 2"
bind_through_window indie "Hades" "Hades"

"$STANDIN_GAME" 3600 &
GAME_PID=$!
"$PROTON_WINESERVER" 3600 &
TOOL_PID=$!
wait_for 150 "a heartbeat naming the stand-in game" heartbeat_names_game
wait_for 60 "a heartbeat naming the game bound to the native program" heartbeat_names "$PORTAL_2"
wait_for 60 "a heartbeat naming the game bound to the Wine program" heartbeat_names "$HADES"

# Removing the binding ends its session at the next tick, and the session is uploaded.
unbind_through_window "Portal 2" "$PORTAL_2" "$NATIVE_PID"

kill "$GAME_PID" "$TOOL_PID" "$WINE_PROGRAM_PID"
wait "$GAME_PID" "$TOOL_PID" "$WINE_PROGRAM_PID" 2>/dev/null || true
unset GAME_PID TOOL_PID WINE_PROGRAM_PID
wait_for 60 "the stand-in game's session logged once" sessions_logged_of "$STANDIN_GAME_ID" 1
wait_for 60 "the Wine program's session logged once" sessions_logged_of "$HADES" 1
! requests_name_game "$PROTON_APP_ID" || fail "Proton was reported as a game"

# A second start hands over to the first, which shows its window, and ends at once.
timeout 20 "$PROGRAM" > "$SANDBOX/second.log" 2>&1 || fail "the second start did not end with 0"
running "$APP_PID" || fail "the first instance ended"
sleep 3
screenshot "$OUT/2-today.png"

end_as_at_log_off
check_state_closed "$XDG_CONFIG_HOME/app.playtally.desktop/state.json"
check_log "$XDG_STATE_HOME/playtally/playtally.log" "$CODE"
# The device token and the pairing secret live only in the keyring and in memory; the scan of
# $HOME covers the log.
for secret in "$TOKEN" "$(pairing_secret)"; do
  check_no_secret "$secret" --exclude-dir=keyrings "$HOME" "$SANDBOX/app.log" "$SANDBOX/second.log"
done
echo "end to end: passed (screenshots in $OUT)"
