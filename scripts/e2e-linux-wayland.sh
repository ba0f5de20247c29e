#!/usr/bin/env bash
# End to end on a Wayland desktop: the real program against the service stand-in, in a sandbox
# home, under a headless Wayland compositor (weston) with no X server, a private session bus and
# keyring. The window opens and shows the pairing code, pairing completes, a native Wayland
# program appears in "Add Game" and can be picked, the program ends on SIGTERM, and GTK printed
# no critical warning of the program's making. (The search is not typed here: nothing outside a
# Wayland client can send it keys on this compositor, and the page's fields offer assistive
# technology no text editing to type through.)
# Usage (inside dbus-run-session): e2e-linux-wayland.sh PROGRAM STAND_IN CERT_DIR PORT
set -euo pipefail
PROGRAM=$1 STAND_IN=$2 CERT_DIR=$3 PORT=$4
source "$(dirname "$0")/lib/sandbox.sh"
source "$(dirname "$0")/lib/e2e.sh"
source "$(dirname "$0")/lib/add_game.sh"

SANDBOX=$(mktemp -d)
cleanup() {
  kill "${APP_PID:-}" "${NATIVE_PID:-}" "${STAND_IN_PID:-}" "${COMPOSITOR_PID:-}" 2>/dev/null || true
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

sandbox_home
sandbox_keyring
sandbox_stand_in

unset DISPLAY
weston --backend=headless-backend.so --socket=playtally-e2e --idle-time=0 \
  > "$SANDBOX/compositor.log" 2>&1 &
COMPOSITOR_PID=$!
export WAYLAND_DISPLAY=playtally-e2e GDK_BACKEND=wayland
wait_for 20 "the compositor's socket" test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"

"$PROGRAM" > "$SANDBOX/app.log" 2>&1 &
APP_PID=$!
wait_for 30 "a pairing code" has_pending_code
CODE=$(pending_code)
# Shown in two groups of three, as people read it out.
wait_for 20 "the code in the window" page_ui shows "${CODE:0:3}-${CODE:3}"
approve_pending_code >/dev/null || fail "couldn't approve the pairing code"
wait_for 20 "the device token in the Secret Service" keyring_has_token

# A program that speaks Wayland only here: no X server runs.
NATIVE="$HOME/Games/Wayland Thing/WaylandThing"
mkdir -p "$(dirname "$NATIVE")"
cp "$(command -v zenity)" "$NATIVE"
"$NATIVE" --info --text "Wayland Thing" >/dev/null 2>&1 &
NATIVE_PID=$!

wait_for 20 "the Add Game button" page_shows_button "Add Game"
page_ui click "Add Game" || fail "couldn't press Add Game"
wait_for 20 "the Wayland program in the Add Game list" page_shows_button "WaylandThing "
page_ui click "WaylandThing " || fail "couldn't pick the Wayland program"
wait_for 10 "the search for the Wayland program's game" page_ui shows "Search games"
page_ui click "Cancel" || fail "couldn't close Add Game"
wait_for 10 "the home screen" page_shows_button "Add Game"

kill -TERM "$APP_PID"
status=0; wait "$APP_PID" || status=$?
unset APP_PID
[ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
# On a compositor without input devices GTK's own start-up asks for a keyboard that isn't there
# (gdk_seat_get_keyboard, from its accessibility set-up); every other critical is the program's.
! grep -E "CRITICAL" "$SANDBOX/app.log" | grep -v "gdk_seat_get_keyboard" ||
  fail "GTK printed a critical warning"
echo "end to end on Wayland: passed"
