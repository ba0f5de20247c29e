# Shared by the demo and the end-to-end test: a home folder of its own for the tracker, with a
# stand-in Steam library holding one stand-in game, a private keyring, and the service stand-in.
# Nothing of the user's own home, keyring or Steam is read or changed.
#
# Needs: SANDBOX (an empty folder), STAND_IN (the stand-in executable), CERT_DIR (its
# certificate folder, the one the build trusts), PORT (the port the build points at).

# A Steam app id that the stand-in's catalogue tracks, so that its sessions are logged.
STANDIN_GAME_ID=413150
STANDIN_GAME_NAME="Stand-in Valley"

sandbox_home() {
  export HOME="$SANDBOX/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export XDG_STATE_HOME="$HOME/.local/state"
  export XDG_RUNTIME_DIR="$SANDBOX/run"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"

  # Any real executable will do: the tracker recognises a game by where its file lies.
  sandbox_steam_game "$HOME/.steam/steam/steamapps" "$(command -v sleep)" stand-in-quest
}

# The stand-in game installed in the Steam library STEAMAPPS (a steamapps folder): its app
# manifest, and a copy of the executable SOURCE named FILE_NAME in its install folder. Sets
# STANDIN_GAME_DIR and STANDIN_GAME (the copy).
sandbox_steam_game() { # sandbox_steam_game STEAMAPPS SOURCE FILE_NAME
  local steamapps=$1
  STANDIN_GAME_DIR="$steamapps/common/$STANDIN_GAME_NAME"
  STANDIN_GAME="$STANDIN_GAME_DIR/$3"
  mkdir -p "$STANDIN_GAME_DIR"
  cp "$2" "$STANDIN_GAME"
  cat > "$steamapps/appmanifest_$STANDIN_GAME_ID.acf" <<ACF
"AppState"
{
	"appid"		"$STANDIN_GAME_ID"
	"name"		"$STANDIN_GAME_NAME"
	"installdir"		"$STANDIN_GAME_NAME"
}
ACF
}

# A stand-in Proton installed as Steam installs it beside the games, in the library STEAMAPPS:
# an app manifest, a toolmanifest.vdf that marks it a compatibility tool, and a copy of the
# executable SOURCE as files/bin/wineserver. Sets PROTON_APP_ID and PROTON_WINESERVER.
sandbox_steam_proton() { # sandbox_steam_proton STEAMAPPS SOURCE
  local steamapps=$1 name="Proton 9.0 (Beta)"
  PROTON_APP_ID=2805730
  PROTON_WINESERVER="$steamapps/common/$name/files/bin/wineserver"
  mkdir -p "$(dirname "$PROTON_WINESERVER")"
  cp "$2" "$PROTON_WINESERVER"
  cat > "$steamapps/common/$name/toolmanifest.vdf" <<VDF
"manifest"
{
	"version"		"2"
	"commandline"		"/proton %verb%"
}
VDF
  cat > "$steamapps/appmanifest_$PROTON_APP_ID.acf" <<ACF
"AppState"
{
	"appid"		"$PROTON_APP_ID"
	"name"		"$name"
	"installdir"		"$name"
}
ACF
}

# A keyring daemon on the current session bus, unlocked, so the device token has a safe home.
sandbox_keyring() {
  eval "$(printf 'sandbox' | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
}

# Whether the program's device token for the stand-in is in the keyring.
keyring_has_token() {
  secret-tool lookup service "Playtally Desktop" user "device-token@$SERVICE" >/dev/null 2>&1
}

sandbox_stand_in() {
  "$STAND_IN" --port "$PORT" --cert-dir "$CERT_DIR" > "$SANDBOX/stand-in.log" 2>&1 &
  STAND_IN_PID=$!
  SERVICE="https://127.0.0.1:$PORT"
  for _ in $(seq 100); do
    curl -s --cacert "$CERT_DIR/ca.pem" "$SERVICE/" >/dev/null && return 0
    sleep 0.1
  done
  echo "the service stand-in did not start; see $SANDBOX/stand-in.log" >&2
  return 1
}

# GET or POST to the stand-in's control interface.
control() { # control METHOD PATH [JSON]
  curl -s --cacert "$CERT_DIR/ca.pem" -X "$1" -H 'Content-Type: application/json' \
    ${3:+--data "$3"} "$SERVICE$2"
}

screenshot() { # screenshot FILE
  import -window root "$1" 2>/dev/null
}
