#!/usr/bin/env bash
# The Windows installer as users download it: builds the release preset's installer, signed with
# a throw-away self-signed certificate made here, and checks the signatures of the program, the
# uninstaller and the setup with osslsigncode. Then, under Wine on a virtual display and with no
# network: the setup installs the release program, which starts from where it was installed and
# opens its window through the stand-in WebView2 runtime; the page it serves says that the
# service can't be reached; a log-off ends it with 0; an upgrade over the running program ends it
# and keeps its state file, which the upgraded program reads. The uninstaller then removes it all.
#
# Runs in the Wine prefix of the installer's tests, which it leaves as it found it; uses the
# helper and the stand-in runtime of the test build (the `windows` preset), built if missing.
#   scripts/release-installer-test.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/lib/e2e.sh
source scripts/lib/webview2-stand-in.sh

PREFIX=$top/build/windows/desktop/installer/tests/wineprefix
RELEASE=$top/build/windows-release/desktop/installer
# What the release program calls the service it speaks to: the service's own origin.
SERVICE_ORIGIN=https://api.playtally.app
UNREACHABLE="Couldn't reach Playtally. Check your connection and try again."
# Stays as the upgrade's proof that the state file was kept.
KEPT_BIND='{"path":"C:\\Games\\Kept\\kept.exe","igdbId":113112,"title":"Kept over the upgrade","coverUrl":null}'

# Inside a network namespace of its own, on its own display: the installed program's journey.
run_installed() {
  export WINEPREFIX=$PREFIX WINEDEBUG=-all
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || fail "couldn't make a Wine prefix"
    wineserver -w
  fi
  wineserver -p
  trap leave_prefix_as_found EXIT
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null

  local localappdata appdata
  localappdata=$(winepath -u "$(wine cmd /c echo '%LOCALAPPDATA%' | tr -d '\r')")
  appdata=$(winepath -u "$(wine cmd /c echo '%APPDATA%' | tr -d '\r')")
  INSTALLED=$localappdata/Programs/Playtally
  STATE_FILE=$appdata/app.playtally.desktop/state.json
  JOURNAL='C:\playtally-release-journal.jsonl'
  JOURNAL_FILE=$WINEPREFIX/drive_c/playtally-release-journal.jsonl
  rm -f "$JOURNAL_FILE"
  export WEBVIEW2_STAND_IN_JOURNAL=$JOURNAL

  wine "$SETUP" /S || fail "the setup failed"
  cmp -s "$INSTALLED/playtally-desktop.exe" "$RELEASE/payload/playtally-desktop.exe" ||
    fail "the installed program is not the release build"
  for file in playtally-desktop.exe uninstall.exe; do
    signed "$INSTALLED/$file" || fail "the installed $file is not signed"
  done
  install_webview2_stand_in "$WEBVIEW2_STAND_IN" 120.0.2210.91 ||
    fail "couldn't install the stand-in WebView2 runtime"

  # Unpaired, the installed program opens its window at once; the page it serves asks for the
  # status, whose pairing failed for want of a network.
  start_installed
  wait_for 60 "the page served in the window" journal_has \
    'e.get("event") == "Served" and e["uri"].endswith("/index.html") and e["status"] == 200'
  wait_for 60 "the page to say the service can't be reached" status_says \
    "s['apiBase'] == '$SERVICE_ORIGIN' and s['pairing']['message'] == \"$UNREACHABLE\""
  [[ $(page_call bind_program "$KEPT_BIND") == *'"result":null'* ]] || fail "the binding was refused"
  end_session
  wait_for 30 "the program to end at the log-off" app_ended
  local status=0
  wait "$APP_PID" || status=$?
  unset APP_PID
  [ "$status" -eq 0 ] || fail "exit code $status after the log-off"
  state_keeps_bind || fail "the log-off left no state file with the binding"

  # The upgrade ends the running program by its own Quit and starts the new one, which reads
  # the state file the old one left.
  start_installed
  wait_for 60 "the page of the second start" status_says "s['paired'] is False"
  wine "$SETUP" /S || fail "the upgrade failed"
  wait_for 10 "the upgrade to have ended the running program" app_ended
  status=0
  wait "$APP_PID" || status=$?
  unset APP_PID
  [ "$status" -eq 0 ] || fail "exit code $status when the upgrade ended the program"
  state_keeps_bind || fail "the upgrade lost the state file"
  wait_for 60 "the upgraded program's page with the binding" status_says \
    "any(b['title'] == 'Kept over the upgrade' for b in s['binds'])"
  end_session
  faultless || fail "the program used the WebView2 runtime wrongly"

  # The uninstaller hands over to a copy of itself and ends at once; the copy removes the
  # program's folder, then the data.
  wine "$INSTALLED/uninstall.exe" /S /REMOVEDATA || fail "the uninstaller failed"
  wait_for 60 "the uninstaller to remove the program and its data" removed
}

start_installed() {
  wine "$INSTALLED/playtally-desktop.exe" >>"$SANDBOX/app.log" 2>&1 &
  APP_PID=$!
}
app_ended() { ! running "$APP_PID"; }
removed() { [ ! -e "$INSTALLED" ] && [ ! -e "$STATE_FILE" ]; }
end_session() { wine "$HELPER" end-session || fail "the log-off did not reach the program"; }
page_call() { wine "$HELPER" page-call "$@" "$JOURNAL" | tr -d '\r'; }
# Whether the page's get_status answers a status S for which the Python CONDITION holds.
status_says() { # status_says CONDITION
  page_call get_status '{}' 2>/dev/null |
    python3 -c "import json,sys; s=json.load(sys.stdin)['result']; sys.exit(0 if $1 else 1)" 2>/dev/null
}
# Whether an entry E of the stand-in runtime's journal meets the Python CONDITION.
journal_has() { # journal_has CONDITION
  python3 -c "
import json,sys
sys.exit(0 if any($1 for e in map(json.loads, open(sys.argv[1], encoding='utf-8'))) else 1)" \
    "$JOURNAL_FILE" 2>/dev/null
}
faultless() { ! journal_has "'fault' in e"; }
state_keeps_bind() {
  python3 -c "
import json,sys
state = json.load(open(sys.argv[1], encoding='utf-8'))
sys.exit(0 if any(b['title'] == 'Kept over the upgrade' for b in state['binds']) else 1)" \
    "$STATE_FILE"
}

# The prefix as the installer's tests expect it: nothing installed, no runtime, no server.
leave_prefix_as_found() {
  kill "${APP_PID:-}" 2>/dev/null || true
  [ ! -f "${INSTALLED:-}/uninstall.exe" ] || wine "$INSTALLED/uninstall.exe" /S /REMOVEDATA || true
  remove_webview2_stand_in
  rm -f "${JOURNAL_FILE:-}"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

signed() { # signed FILE: whether FILE carries a valid signature by this run's certificate
  osslsigncode verify -CAfile "$work/signing.pem" -in "$1" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; return 1; }
}

if [ "${1:-}" = --run-installed ]; then
  SANDBOX=$2 SETUP=$3 HELPER=$4 WEBVIEW2_STAND_IN=$5 work=$2
  run_installed
  exit
fi

work=$(mktemp -d)
SANDBOX=$work
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# A certificate for code signing, good for a day, with a password nobody knows after this run.
PLAYTALLY_SIGN_PASSWORD=$(openssl rand -hex 16)
export PLAYTALLY_SIGN_PASSWORD PLAYTALLY_SIGN_PFX=$work/signing.pfx
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Playtally test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/signing.key" -out "$work/signing.pem" 2>/dev/null ||
  fail "couldn't make a signing certificate"
openssl pkcs12 -export -inkey "$work/signing.key" -in "$work/signing.pem" \
  -passout env:PLAYTALLY_SIGN_PASSWORD -out "$PLAYTALLY_SIGN_PFX" ||
  fail "couldn't pack the signing certificate"

# The setup is made again, so that this run signs it whatever an earlier build left.
rm -f "$RELEASE"/Playtally-Setup-*.exe
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$(nproc)" --target playtally_installer
setup=$(echo "$RELEASE"/Playtally-Setup-*.exe)
[ -f "$setup" ] || fail "no setup in $RELEASE"

for file in "$RELEASE/payload/playtally-desktop.exe" "$setup"; do
  signed "$file" || fail "$file is not signed as it should be"
done
echo "release installer: program and setup signed, checked after $((SECONDS - started)) s"

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" --target playtally_e2e_helper webview2_stand_in >/dev/null ||
  fail "couldn't build the test build's helper and stand-in runtime"
built() { find "$top/build/windows" -name "$1" -print -quit; }
journey_started=$SECONDS
# In a network namespace of its own, which holds only a loopback device that is down; the display
# is made inside it, so that its socket is reachable.
isolate=(unshare --net)
[ "$(id -u)" -eq 0 ] || isolate=(unshare --net --map-root-user)
timeout 300 "${isolate[@]}" -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$0" --run-installed "$work" "$setup" "$(built playtally_e2e_helper.exe)" \
  "$(built EmbeddedBrowserWebView.dll)" || fail "the installed release failed"
echo "release installer: installed, run, logged off, upgraded and removed under Wine in $((SECONDS - journey_started)) s"
