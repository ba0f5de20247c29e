# shellcheck shell=bash
# Shared by the end-to-end tests: waiting, failing with the program's log, and what they ask the
# service stand-in's control interface (sandbox.sh's `control`) and the program's state file.
#
# Needs: SANDBOX (the run's folder, holding the program's output in app.log).

fail() {
  echo "FAIL: $*" >&2
  echo "--- program log" >&2
  cat "$SANDBOX/app.log" >&2 || true
  exit 1
}

wait_for() { # wait_for SECONDS DESCRIPTION COMMAND...
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 1
  done
}

# Whether the child PID still runs: one that has ended stays a zombie until it is waited for,
# and `kill -0` would still find it.
# Ends the program at $APP_PID as a log-off does (SIGTERM) and fails unless it exits with 0.
end_as_at_log_off() {
  kill -TERM "$APP_PID"
  local status=0
  wait "$APP_PID" || status=$?
  unset APP_PID
  [ "$status" -eq 0 ] || fail "exit code $status after SIGTERM"
}

running() { # running PID
  [[ $(ps -o stat= -p "$1" 2>/dev/null || echo Z) != Z* ]]
}

# The code of the newest pairing still waiting for approval; empty when there is none.
pending_code() {
  control GET /_control/pairings |
    python3 -c 'import json,sys; p=[x for x in json.load(sys.stdin) if x["state"]=="pending"]; print(p[-1]["code"] if p else "")'
}
has_pending_code() { [ -n "$(pending_code)" ]; }

# Approves the pending pairing, as the user would in the Playtally app; prints the device token
# the service issued for it.
approve_pending_code() {
  control POST /_control/approve "{\"code\":\"$(pending_code)\"}" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["deviceToken"])'
}

# The secret the program sent when it collected the pairing.
pairing_secret() {
  control GET /_control/requests | python3 -c "
import json,sys
print(next(json.loads(r['body'])['secret'] for r in json.load(sys.stdin) if r['target'].endswith('/collect')))"
}

heartbeat_names_game() { heartbeat_names "$STANDIN_GAME_ID"; }

# Whether any request the program sent (a heartbeat, a session upload) names APP_ID as a game:
# the stand-in records every request, also those about games it does not track.
requests_name_game() { # requests_name_game APP_ID
  control GET /_control/requests | python3 -c "
import json,sys
sys.exit(0 if any('\"storeGameId\":\"$1\"' in r['body'] for r in json.load(sys.stdin)) else 1)"
}

# Exactly N sessions (one by default) reached the service, all of them the stand-in game's.
session_logged_once() { # session_logged_once [N]
  control GET /_control/devices | python3 -c "
import json,sys
sessions=[s for d in json.load(sys.stdin) for s in d.get('sessions',[])]
sys.exit(0 if len(sessions)==${1:-1} and all(s['storeGameId']=='$STANDIN_GAME_ID' for s in sessions) else 1)"
}

# How many session uploads the stand-in has received, those it holds included.
uploads_received() {
  control GET /_control/requests | python3 -c "
import json,sys
print(sum(1 for r in json.load(sys.stdin) if r['method']=='POST' and r['target']=='/device/sessions'))"
}

# Every call of a paired PC stalls past the program's limit, COUNT times each.
stall_device_calls() { # stall_device_calls COUNT
  local endpoint
  for endpoint in heartbeat sessions known-games; do
    control POST /_control/faults "{\"endpoint\":\"$endpoint\",\"kind\":\"stall\",\"count\":$1}" \
      >/dev/null || fail "couldn't make the stand-in stall"
  done
}

# The state file holds a counted open session.
state_has_counted_session() { # state_has_counted_session STATE_FILE
  python3 - "$1" <<'PY' 2>/dev/null
import json,sys
state=json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if any(s["started"] for s in state["tracker"]["open"]) else 1)
PY
}

# The state file after an end that couldn't upload: no session left open, one waiting in the
# upload queue.
check_state_queued() { # check_state_queued STATE_FILE
  python3 - "$1" <<'PY' || fail "$1 still holds an open session, or none waits for upload"
import json,sys
state=json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if state["tracker"]["open"]==[] and len(state["queue"])==1 else 1)
PY
}

# The state file after a clean end: no session left open, the finished one among the recent.
check_state_closed() { # check_state_closed STATE_FILE
  python3 - "$1" <<'PY' || fail "$1 still holds an open session, or no recent one"
import json,sys
state=json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if state["tracker"]["open"]==[] and state["recent"] else 1)
PY
}

# The program's log: each line after its UTC time; the start, the completed pairing, an index
# build that found the stand-in game and the quit among them; never the pairing code. (The
# token and the secret are looked for by check_no_secret, in the folder that holds the log.)
check_log() { # check_log LOG_FILE PAIRING_CODE
  local log=$1 code=$2 line
  [ -s "$log" ] || fail "no log at $log"
  for line in "start: Playtally " "pairing completed" "index built: steam 1," " quit"; do
    grep -qF -e "$line" "$log" || fail "the log lacks \"$line\": $(cat "$log")"
  done
  ! grep -qvE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z ' "$log" ||
    fail "a log line without its UTC time"
  [ -n "$code" ] || fail "no pairing code to look for"
  ! grep -qiF -e "$code" "$log" || fail "the pairing code was written to the log"
}

# Fails when a secret appears in any file under the paths; grep options (such as an
# --exclude-dir for the secret's own store) may come before the paths.
check_no_secret() { # check_no_secret SECRET [GREP_OPTION...] PATH...
  local secret=$1
  shift
  [ -n "$secret" ] || fail "no secret to look for"
  local status=0
  grep -rqF -e "$secret" "$@" || status=$?
  case $status in
    0) fail "a secret was written to a file or the program's output" ;;
    1) ;;
    *) fail "couldn't search $* for secrets" ;;
  esac
}

# Whether a heartbeat named the game STORE_GAME_ID among the games being played.
heartbeat_names() { # heartbeat_names STORE_GAME_ID
  control GET /_control/requests | python3 -c "
import json,sys
ok=any(r['target']=='/device/heartbeat' and '\"storeGameId\":\"$1\"' in r['body'] for r in json.load(sys.stdin))
sys.exit(0 if ok else 1)"
}

# Exactly COUNT sessions of the game STORE_GAME_ID reached the service.
sessions_logged_of() { # sessions_logged_of STORE_GAME_ID COUNT
  control GET /_control/devices | python3 -c "
import json,sys
sessions=[s for d in json.load(sys.stdin) for s in d.get('sessions',[]) if s['storeGameId']=='$1']
sys.exit(0 if len(sessions)==$2 else 1)"
}
