#!/usr/bin/env bash
# Builds Playtally Desktop for Linux and runs it against the bundled service stand-in, in a home
# folder of its own (with a stand-in Steam library holding one stand-in game) so that nothing of
# yours is read or changed. Without a display it runs on a virtual one and saves screenshots.
# Ctrl-C ends everything it started.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)" --target playtally-desktop playtally-service-stand-in

PROGRAM=$top/build/linux/desktop/src/app/playtally-desktop
STAND_IN=$top/build/linux/tools/service-stand-in/playtally-service-stand-in
CERT_DIR=$top/build/linux/stand-in-certs
PORT=47843
SANDBOX=$top/build/linux/demo
OUT=$top/build/linux/demo-screenshots

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${PLAYTALLY_DEMO_ON_XVFB:-}" ]; then
  echo "No display: running on a virtual one."
  exec env PLAYTALLY_DEMO_ON_XVFB=1 xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
if [ -z "${PLAYTALLY_DEMO_BUS:-}" ]; then
  exec env PLAYTALLY_DEMO_BUS=1 dbus-run-session -- "$0" "$@"
fi

source "$top/scripts/lib/sandbox.sh"
rm -rf "$SANDBOX" && mkdir -p "$SANDBOX" "$OUT"
trap 'kill ${APP_PID:-} ${STAND_IN_PID:-} 2>/dev/null; exit 0' INT TERM EXIT
sandbox_home
sandbox_keyring
sandbox_stand_in

"$PROGRAM" &
APP_PID=$!
cat <<TEXT

Playtally is running with a home folder of its own: $HOME
  1. Its window shows a pairing code. Enter it on the stand-in's page, as you would under
     "Settings → PC tracker" in the Playtally app:  $SERVICE/
     (your browser will warn about the stand-in's own certificate; its CA is $CERT_DIR/ca.pem)
  2. Start the stand-in game:  "$STANDIN_GAME" 3600
     After a minute of play the window shows "Playing $STANDIN_GAME_NAME"; stop the game and the
     session appears under "Today" and on the stand-in's page.
Ctrl-C ends everything.
TEXT

if [ -n "${PLAYTALLY_DEMO_ON_XVFB:-}" ]; then
  sleep 5
  screenshot "$OUT/window.png"
  echo "Screenshot of the virtual display: $OUT/window.png"
fi
wait "$APP_PID"
