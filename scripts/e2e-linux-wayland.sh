#!/usr/bin/env bash
# End to end on a Wayland desktop: the real program against the service stand-in, in a sandbox
# home, with a private session bus and keyring, as a Wayland client only (no X display in its
# environment) of a weston nested in the virtual X display, so that the compositor has a seat:
# the test's keys, typed into weston's X window, reach the Wayland window weston has focused.
# A StatusNotifierWatcher on the session bus takes the tray icon's registration. The window
# shows the pairing code and pairing completes; a program that speaks only Wayland appears in
# "Add Game" and is bound through the window to a game found by a typed search; the next tick
# plays that game; removing the binding ends and uploads its session; the program ends on
# SIGTERM, and GTK printed no critical warning.
# Usage (inside xvfb-run and dbus-run-session): e2e-linux-wayland.sh PROGRAM STAND_IN CERT_DIR PORT
set -euo pipefail
PROGRAM=$1 STAND_IN=$2 CERT_DIR=$3 PORT=$4
source "$(dirname "$0")/lib/sandbox.sh"
source "$(dirname "$0")/lib/e2e.sh"
KEYBOARD_WINDOW='^Weston Compositor'
source "$(dirname "$0")/lib/add_game.sh"
TRAY_WATCHER=(/usr/bin/python3 "$(dirname "$0")/lib/status_notifier_watcher.py")
tray_watcher_answers() { "${TRAY_WATCHER[@]}" items >/dev/null 2>&1; }
# Whether an item the program's own process published, under the program's id, is registered.
tray_has_program_s_item() { "${TRAY_WATCHER[@]}" items | grep -qx "$APP_PID app.playtally.desktop"; }

SANDBOX=$(mktemp -d)
cleanup() {
  kill "${APP_PID:-}" "${NATIVE_PID:-}" "${STAND_IN_PID:-}" "${COMPOSITOR_PID:-}" \
    "${WATCHER_PID:-}" 2>/dev/null || true
  wait # the compositor may still be writing its shader cache into the sandbox
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

sandbox_home
sandbox_keyring
sandbox_stand_in

# The panel's watcher is there before the program looks for one, as on a desktop.
"${TRAY_WATCHER[@]}" run > "$SANDBOX/watcher.log" 2>&1 &
WATCHER_PID=$!
wait_for 10 "the StatusNotifierWatcher" tray_watcher_answers
weston --backend=x11-backend.so --width=1024 --height=768 --socket=playtally-e2e --idle-time=0 \
  > "$SANDBOX/compositor.log" 2>&1 &
COMPOSITOR_PID=$!
wait_for 20 "the compositor's socket" test -S "$XDG_RUNTIME_DIR/playtally-e2e"
# Runs a program as a Wayland client only; env execs it, so $! is the program's own id.
ON_WAYLAND=(env -u DISPLAY WAYLAND_DISPLAY=playtally-e2e GDK_BACKEND=wayland)

# A program that speaks Wayland only here, already running when the tracker starts: weston gives
# the keyboard to the newest window, which is then the tracker's.
NATIVE="$HOME/Games/Wayland Thing/WaylandThing"
mkdir -p "$(dirname "$NATIVE")"
cp "$(command -v zenity)" "$NATIVE"
"${ON_WAYLAND[@]}" "$NATIVE" --info --text "Wayland Thing" >/dev/null 2>&1 &
NATIVE_PID=$!
PORTAL_2=72 # the stand-in's catalogue id of the game it is bound to

"${ON_WAYLAND[@]}" "$PROGRAM" > "$SANDBOX/app.log" 2>&1 &
APP_PID=$!
wait_for 30 "a pairing code" has_pending_code
CODE=$(pending_code)
# Shown in two groups of three, and named to assistive technology letter by letter.
SPOKEN_CODE=$(sed -E 's/^(.)(.)(.)(.)(.)(.)$/\1 \2 \3, \4 \5 \6/' <<< "$CODE")
wait_for 20 "the code in the window" page_ui shows "$SPOKEN_CODE"
approve_pending_code >/dev/null || fail "couldn't approve the pairing code"
wait_for 20 "the device token in the Secret Service" keyring_has_token
wait_for 20 "the program's tray icon registered with the StatusNotifierWatcher" tray_has_program_s_item

bind_through_window WaylandThing "Portal" "Portal 2"
wait_for 90 "a heartbeat naming the game bound to the Wayland program" heartbeat_names "$PORTAL_2"
unbind_through_window "Portal 2" "$PORTAL_2" "$NATIVE_PID"

end_as_at_log_off
! grep -E "CRITICAL" "$SANDBOX/app.log" || fail "GTK printed a critical warning"
echo "end to end on Wayland: passed"
