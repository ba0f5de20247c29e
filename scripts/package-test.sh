#!/usr/bin/env bash
# The Linux package, end to end: builds the release package (printing its size), checks what it
# holds with dpkg-deb, lintian, desktop-file-validate and appstreamcli, installs it into this
# machine with apt-get, starts the installed program on a virtual display with a private session
# bus, a fresh home and no network, checks its window and its start-at-login entry, ends it and
# removes the package, checking that the user's files stay.
#
# It installs into the machine it runs on, as root (or through sudo): meant for CI's throw-away
# machine. It refuses to run where playtally-desktop is installed already.
#   scripts/package-test.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib/e2e.sh"

PACKAGE=playtally-desktop
PROGRAM=/usr/bin/playtally-desktop
APP_ID=app.playtally.desktop
ICON_SIZES=(16 24 32 48 64 128 256)
# What the package installs besides the folders that hold it.
EXPECTED_FILES=(
  "$PROGRAM"
  "/usr/share/applications/$APP_ID.desktop"
  "/usr/share/doc/$PACKAGE/changelog.gz"
  "/usr/share/doc/$PACKAGE/copyright"
  "/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"
  "/usr/share/metainfo/$APP_ID.metainfo.xml"
)
for size in "${ICON_SIZES[@]}"; do
  EXPECTED_FILES+=("/usr/share/icons/hicolor/${size}x$size/apps/$APP_ID.png")
done
# What a build run from its build folder left behind: the installed program points it at itself.
OLD_AUTOSTART_EXEC='"/home/player/src/playtally/build/linux/desktop/src/main/playtally-desktop" --background'

# Inside the run's own network namespace, display and session bus: the installed program in a
# fresh home. Nothing it does can reach past this machine, as there is no network to reach.
run_installed() {
  OUT=$SANDBOX/out
  mkdir -p "$OUT"
  source "$top/scripts/lib/sandbox.sh"
  trap 'kill "${APP_PID:-}" 2>/dev/null || true' EXIT
  sandbox_home
  sandbox_keyring
  local autostart=$XDG_CONFIG_HOME/autostart/playtally.desktop
  mkdir -p "$(dirname "$autostart")"
  printf '[Desktop Entry]\nType=Application\nName=Playtally\nExec=%s\n' "$OLD_AUTOSTART_EXEC" > "$autostart"

  "$PROGRAM" > "$SANDBOX/app.log" 2>&1 &
  APP_PID=$!
  # Unpaired, it opens its window at once; a second start hands over to it and ends.
  wait_for 30 "the program's window" window_of_class "$(desktop_entry_key StartupWMClass)"
  timeout 20 "$PROGRAM" > "$SANDBOX/second.log" 2>&1 || fail "the second start did not end with 0"
  running "$APP_PID" || fail "the program ended"
  wait_for 60 "the window's page drawn" page_drawn
  echo "window: $(colours) colours in the screenshot"

  grep -qxF "Exec=\"$PROGRAM\" --background" "$autostart" ||
    fail "the autostart entry doesn't name $PROGRAM: $(cat "$autostart")"
  desktop-file-validate "$autostart" || fail "the autostart entry is not a valid desktop entry"

  kill -TERM "$APP_PID"
  local status=0
  timeout 30 tail --pid="$APP_PID" -f /dev/null || fail "the program did not end on SIGTERM"
  wait "$APP_PID" || status=$?
  unset APP_PID
  [ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
  [ -f "$XDG_CONFIG_HOME/$APP_ID/state.json" ] || fail "no state file after a clean end"
}

# The number of colours in the last screenshot.
colours() { convert "$OUT/window.png" -format %k info:; }
# Whether the screen shows a drawn page: a blank screen or an empty window has a few colours,
# text and icons on the page hundreds.
page_drawn() {
  screenshot "$OUT/window.png"
  [ "$(colours)" -ge 50 ]
}

# The value of KEY in the installed desktop entry.
desktop_entry_key() { # desktop_entry_key KEY
  sed -n "s/^$1=//p" "/usr/share/applications/$APP_ID.desktop"
}

# Whether a shown top-level window of the display has the X class CLASS, as the desktop entry's
# StartupWMClass must name it for a dock to match the window to the entry.
window_of_class() { # window_of_class CLASS
  [ -n "$1" ] || fail "the desktop entry names no StartupWMClass"
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print $1}'); do
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -qF "\"$1\"" &&
      xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}

if [ "${1:-}" = --run-installed ]; then
  SANDBOX=$2
  run_installed
  exit
fi

start=$SECONDS
SANDBOX=$(mktemp -d)
chmod 755 "$SANDBOX"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
installed_here=0
cleanup() {
  if [ "$installed_here" = 1 ]; then
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "$PACKAGE" >/dev/null 2>&1 || true
  fi
  rm -rf "$SANDBOX"
}
trap cleanup EXIT

installed() { dpkg-query -W -f='${db:Status-Status}' "$PACKAGE" 2>/dev/null | grep -qx installed; }
if installed; then
  echo "$PACKAGE is installed on this machine; this test installs and removes it, so it won't run here" >&2
  exit 1
fi

cd "$top"
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" --target playtally_package
version=$(sed -n 's/^project(playtally_desktop VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$top/build/linux-release/desktop/linux-package/${PACKAGE}_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package at $deb"

echo "--- contents"
contents=$(dpkg-deb --contents "$deb")
echo "$contents"
diff <(printf '.%s\n' "${EXPECTED_FILES[@]}" | sort) \
  <(awk '$1 !~ /^d/ {print $6}' <<<"$contents" | sort) ||
  fail "the package holds other files than these: ${EXPECTED_FILES[*]}"
grep -qE "^-rwxr-xr-x root/root .* \\.$PROGRAM\$" <<<"$contents" ||
  fail "$PROGRAM is not an executable owned by root"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libayatana-appindicator3-1 libsecret-1-0 libcurl4; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "the package doesn't depend on $library"
done

echo "--- lintian"
timeout 300 lintian --fail-on error --display-info "$deb" || fail "lintian found errors"

echo "--- desktop entry and AppStream metadata"
unpacked=$SANDBOX/unpacked
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/$APP_ID.desktop" ||
  fail "the desktop entry is not valid"
appstreamcli validate --no-net --pedantic "$unpacked/usr/share/metainfo/$APP_ID.metainfo.xml" ||
  fail "the AppStream metadata is not valid"

echo "--- install"
installed_here=1
timeout 600 $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb"
for file in "${EXPECTED_FILES[@]}"; do
  [ -f "$file" ] || fail "$file is missing after the install"
done

echo "--- the installed program, without a network"
# In a network namespace of its own, which holds only a loopback device that is down; the
# display and the session bus are made inside it, so that their sockets are reachable.
isolate=(unshare --net)
[ -z "$sudo" ] || isolate=(unshare --net --map-root-user)
timeout 180 "${isolate[@]}" -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- "$0" --run-installed "$SANDBOX" || fail "the installed program failed"
cp "$SANDBOX/out/window.png" "$top/build/linux-release/package-window.png"

echo "--- remove"
timeout 300 $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q "$PACKAGE"
installed_here=0
! installed || fail "$PACKAGE is still installed"
for file in "${EXPECTED_FILES[@]}"; do
  [ ! -e "$file" ] || fail "$file is left after the package was removed"
done
for file in home/.config/autostart/playtally.desktop "home/.config/$APP_ID/state.json"; do
  [ -f "$SANDBOX/$file" ] || fail "the user's $file went with the package"
done

echo "package test: passed in $((SECONDS - start)) s (screenshot: build/linux-release/package-window.png)"
