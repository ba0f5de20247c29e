#!/usr/bin/env bash
# End to end on Windows, under Wine: the real program against a host copy of the service
# stand-in, in a Wine prefix made afresh for this run (no credential, no Run value, no state
# file, no Steam of an earlier run can count). Trusts the stand-in's CA through the prefix's Root
# store, registers a Steam library with the stand-in game, starts without a WebView2 runtime
# (a dialog holds the code in the window's place), installs the stand-in WebView2 runtime while
# the dialog is up, makes a second start, which closes the dialog, and reads the same code on the
# page, pairs, plays the game, binds a program through the page, sees
# the session logged, closes the window, hands a second start over to the first (which opens the
# window again), ends the program as a log-off does while the service holds an upload, and
# starts it again to upload what that log-off saved.
# Usage (on an X display, such as xvfb-run's):
#   e2e-windows.sh PROGRAM HELPER GAME STAND_IN RUN_DIR PORT WEBVIEW2_STAND_IN
set -euo pipefail
PROGRAM=$1 HELPER=$2 GAME=$3 STAND_IN=$4 RUN_DIR=$5 PORT=$6 WEBVIEW2_STAND_IN=$7
source "$(dirname "$0")/lib/sandbox.sh"
source "$(dirname "$0")/lib/e2e.sh"
source "$(dirname "$0")/lib/webview2-stand-in.sh"

# The program's hidden window and tray need a display, as every Wine program with windows does.
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display; run under xvfb-run" >&2; exit 1; }

SANDBOX=$RUN_DIR
export WINEPREFIX="$SANDBOX/prefix" WINEDEBUG=-all
CERT_DIR="$SANDBOX/stand-in-certs"
# A run that was cut short may have left its Wine processes behind; they belong to that prefix.
[ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
rm -rf "$SANDBOX"
mkdir -p "$SANDBOX"
started=$SECONDS

cleanup() {
  kill "${APP_PID:-}" "${GAME_PID:-}" "${STAND_IN_PID:-}" 2>/dev/null || true
  # Whatever still runs in this run's prefix; then the prefix itself, which is large. The logs
  # stay for a look after a failure.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# Without Mono and Gecko, which the program does not use and whose installers would ask.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || fail "couldn't make a Wine prefix"
wineserver -w
# One server for the whole run, so that each Wine start below is quick.
wineserver -p
# A crash prints its backtrace instead of waiting on a dialog nobody closes.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
echo "Wine prefix ready after $((SECONDS - started)) s"

sandbox_stand_in

# 1. The program trusts the system's roots only: the stand-in's CA goes into the Root store.
PLAYTALLY_TEST_SERVICE_URL=$SERVICE PLAYTALLY_TEST_CA_FILE=$CERT_DIR/ca.pem wine "$HELPER" trust ||
  fail "the stand-in's CA is not trusted in the Wine prefix"

# 2. A Steam library as Steam registers it: lower case and forward slashes in SteamPath.
steam="$WINEPREFIX/drive_c/Program Files (x86)/Steam"
mkdir -p "$steam/steamapps"
sandbox_steam_game "$steam/steamapps" "$GAME" stand-in-quest.exe
wine reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ /d 'c:/program files (x86)/steam' /f \
  >/dev/null || fail "couldn't register the Steam library"
GAME_WINDOWS_PATH="C:\\Program Files (x86)\\Steam\\steamapps\\common\\$STANDIN_GAME_NAME\\$(basename "$STANDIN_GAME")"

# 3. Unpaired at first; paired, with the token in the Credential Manager and start at login on,
# once the code is approved.
CREDENTIAL="device-token@$SERVICE.Playtally Desktop"
RUN_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
stored_token() { wine "$HELPER" credential "$CREDENTIAL" | tr -d '\r'; }
run_value() { wine reg query "$RUN_KEY" /v Playtally 2>/dev/null | tr -d '\r'; }
status=0; stored_token >/dev/null || status=$?
[ "$status" -eq 3 ] || fail "the fresh prefix holds a device token already, or the Credential Manager can't be read"
! run_value >/dev/null || fail "the fresh prefix has a start-at-login value already"

# The stand-in WebView2 runtime, once installed, journals what the page receives where the test
# can read it.
JOURNAL='C:\webview2-journal.jsonl'
JOURNAL_FILE="$WINEPREFIX/drive_c/webview2-journal.jsonl"
WEBVIEW2_STAND_IN_JOURNAL=$JOURNAL wine "$PROGRAM" > "$SANDBOX/app.log" 2>&1 &
APP_PID=$!
wait_for 60 "a pairing code" has_pending_code
CODE=$(pending_code)
# The prefix has no WebView2 runtime: a dialog takes the window's place and shows the code the
# stand-in issued (with a hyphen added); closing it leaves the program running in the tray.
squash() { tr -d '\r\n-' | tr '[:lower:]' '[:upper:]'; }
dialog_shows_code() { [[ $(wine "$HELPER" dialog-text 2>/dev/null | squash) == *"$(squash <<<"$CODE")"* ]]; }
wait_for 30 "the pairing code in the dialog shown in the window's place" dialog_shows_code
wine "$HELPER" close-dialog || fail "closing the dialog did not leave the program in the tray"
running "$APP_PID" || fail "the program ended when its dialog was closed"
# Without a runtime, a second start brings the dialog back.
timeout 30 wine "$PROGRAM" > "$SANDBOX/second.log" 2>&1 || fail "the second start did not end with 0"
wait_for 30 "the dialog again after a second start" dialog_shows_code

# The user installs the WebView2 runtime, as the dialog asks, while it is still up; a second
# start then finds the runtime: the dialog goes, the window opens, and the page shows the same
# code when it asks for the status.
install_webview2_stand_in "$WEBVIEW2_STAND_IN" 120.0.2210.91 ||
  fail "couldn't install the stand-in WebView2 runtime"
timeout 30 wine "$PROGRAM" > "$SANDBOX/second.log" 2>&1 || fail "the second start did not end with 0"
no_dialog() { ! wine "$HELPER" dialog-text >/dev/null 2>&1; }
wait_for 30 "the dialog to close once the runtime was found" no_dialog
page_call() { wine "$HELPER" page-call "$@" "$JOURNAL" | tr -d '\r'; }
page_shows_code() {
  local shown
  shown=$(page_call get_status '{}' |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["result"]["pairing"]["code"] or "")')
  [ -n "$shown" ] && [ "$(squash <<<"$shown")" = "$(squash <<<"$CODE")" ]
}
wait_for 60 "the pairing code on the page" page_shows_code
TOKEN=$(approve_pending_code) || fail "couldn't approve the pairing code"
# What the page was sent, without asking: the status events.
page_events_say() { # page_events_say PYTHON_CONDITION_ON_PAYLOAD
  python3 -c "
import json,sys
for line in open(sys.argv[1], encoding='utf-8'):
    entry = json.loads(line)
    message = entry.get('message') or {}
    if entry.get('event') == 'PostedToPage' and message.get('event') == 'status':
        payload = message['payload']
        if $1: sys.exit(0)
sys.exit(1)" "$JOURNAL_FILE"
}
wait_for 30 "a status event telling the page it is paired" page_events_say 'payload["paired"]'
token_stored() { [ "$(stored_token 2>/dev/null)" = "$TOKEN" ]; }
wait_for 20 "the device token in the Credential Manager" token_stored
start_at_login() { [[ $(run_value) == *'playtally-desktop.exe" --background'* ]]; }
wait_for 10 "the start-at-login value in $RUN_KEY" start_at_login
echo "paired after $((SECONDS - started)) s"

# 4. A minute of play: a heartbeat names the game; once it has stopped, one session is logged.
wine "$GAME_WINDOWS_PATH" > "$SANDBOX/game.log" 2>&1 &
GAME_PID=$!
wait_for 150 "a heartbeat naming the stand-in game" heartbeat_names_game
echo "heartbeat with the game after $((SECONDS - started)) s"
kill "$GAME_PID"; wait "$GAME_PID" 2>/dev/null || true; unset GAME_PID
wait_for 60 "the session logged once" session_logged_once
echo "session logged after $((SECONDS - started)) s"

# The page's commands, through the window: the running programs, a search of the service's
# games, and a program bound to the game found.
[[ $(page_call list_programs '{}') == *'"result":['* ]] || fail "list_programs gave no list"
[[ $(page_call search_games '{"query":"hades"}') == *'"igdbId":113112'* ]] ||
  fail "search_games did not find the service's Hades"
bound=$(page_call bind_program '{"path":"C:\\Games\\Hades\\hades.exe","igdbId":113112,"title":"Hades","coverUrl":null}')
[[ $bound == *'"result":null'* ]] || fail "bind_program answered $bound"
wait_for 30 "the binding in a status event" page_events_say \
  '"hades.exe" in json.dumps(payload["binds"]).lower()'
echo "the page's commands answered after $((SECONDS - started)) s"

# Closed by its user, the window goes and the program stays in the tray.
wine "$HELPER" close-window || fail "closing the window did not leave the program in the tray"

# 5. A second start hands over to the first and ends at once; the first goes on.
second_started=$SECONDS
timeout 30 wine "$PROGRAM" > "$SANDBOX/second.log" 2>&1 || fail "the second start did not end with 0"
echo "the second start ended after $((SECONDS - second_started)) s"
running "$APP_PID" || fail "the first instance ended"
# It opened a new window, whose page gets the status at once.
[[ $(page_call get_status '{}') == *'"paired":true'* ]] ||
  fail "the window the second start opened shows no status"

# 6. Log-off while the service holds the upload of a finished session, stalling every call:
# the program ends within 10 s with 0, and the session is not lost: it waits in the state file
# for the next start, since the closing upload cannot reach the stalling service either.
appdata=$(winepath -u "$(wine cmd /c echo '%APPDATA%' | tr -d '\r')")
STATE_FILE="$appdata/app.playtally.desktop/state.json"
app_ended() { ! running "$APP_PID"; }
wine "$GAME_WINDOWS_PATH" > "$SANDBOX/game.log" 2>&1 &
GAME_PID=$!
wait_for 150 "a second session counted in the state file" state_has_counted_session "$STATE_FILE"
stall_device_calls 100
uploads_before=$(uploads_received)
upload_held() { [ "$(uploads_received)" -gt "$uploads_before" ]; }
kill "$GAME_PID"; wait "$GAME_PID" 2>/dev/null || true; unset GAME_PID
# The next tick finishes the session and uploads it; a stalled heartbeat may come first.
wait_for 90 "the finished session's upload, held by the service" upload_held
logoff_started=$SECONDS
wine "$HELPER" end-session || fail "the end of the session did not reach the program"
echo "the program had done with the end of the session after $((SECONDS - logoff_started)) s"
wait_for 10 "the program to end after the session ended" app_ended
status=0; wait "$APP_PID" || status=$?
unset APP_PID
[ "$status" -eq 0 ] || fail "exit code $status after the end of the session"
[ $((SECONDS - logoff_started)) -le 10 ] || fail "the log-off took $((SECONDS - logoff_started)) s"
echo "log-off with a stalling service ended the program in $((SECONDS - logoff_started)) s"
check_state_queued "$STATE_FILE"
# The stand-in WebView2 runtime caught no fault of the program's in all it was asked, and when the
# program ended, no browser object was left but the environment it keeps for its whole life.
stand_in_clean() {
  python3 -c "
import json,sys
entries = [json.loads(line) for line in open(sys.argv[1], encoding='utf-8')]
faults = [e['fault'] for e in entries if 'fault' in e]
unloaded = [e for e in entries if e.get('event') == 'Unloaded']
if faults: sys.exit('the stand-in WebView2 runtime caught: ' + '; '.join(faults))
if not unloaded: sys.exit('the stand-in WebView2 runtime was not unloaded')
if unloaded[-1]['liveObjects'] != 1: sys.exit('browser objects left at the end: %d' % unloaded[-1]['liveObjects'])" "$JOURNAL_FILE"
}
stand_in_clean || fail "the program used the WebView2 runtime wrongly"
control DELETE /_control/faults >/dev/null || fail "couldn't clear the stand-in's faults"

# 7. The next start uploads that session; a log-off then ends the program, its state closed.
wine "$PROGRAM" >> "$SANDBOX/app.log" 2>&1 &
APP_PID=$!
wait_for 60 "the second session logged at the next start" session_logged_once 2
wine "$HELPER" end-session || fail "the end of the session did not reach the program"
wait_for 30 "the program to end after the session ended" app_ended
status=0; wait "$APP_PID" || status=$?
unset APP_PID
[ "$status" -eq 0 ] || fail "exit code $status after the end of the session"
check_state_closed "$STATE_FILE"
localappdata=$(winepath -u "$(wine cmd /c echo '%LOCALAPPDATA%' | tr -d '\r')")
check_log "$localappdata/app.playtally.desktop/playtally.log" "$CODE"
# The device token and the pairing secret live only in the Credential Manager and in memory.
# The drives' links lead out of the prefix, to the whole machine; the prefix holds the log.
for secret in "$TOKEN" "$(pairing_secret)"; do
  check_no_secret "$secret" --exclude-dir=dosdevices "$WINEPREFIX" "$SANDBOX/app.log" "$SANDBOX/second.log"
done
echo "end to end under Wine: passed in $((SECONDS - started)) s"
