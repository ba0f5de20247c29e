# shellcheck shell=bash
# The "Add Game" journey through the real window, as a user with assistive technology walks it:
# page_ui.py finds and presses the page's buttons over AT-SPI by their accessible names, and
# xdotool types into the search field as a keyboard would.
#
# Needs: e2e.sh (wait_for, fail).

PAGE_UI=(/usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/page_ui.py")

page_ui() { "${PAGE_UI[@]}" "$@"; }
page_shows_button() { page_ui has "$1"; }

# The X window whose keys reach the tracker's window: that window itself on an X11 desktop; under
# a Wayland compositor nested in X, the compositor's window, which hands them on to the Wayland
# window it has focused.
KEYBOARD_WINDOW=${KEYBOARD_WINDOW:-'^Playtally$'}

# Brings the window that takes the keyboard's keys to the front.
raise_window() {
  xdotool search --onlyvisible --name "$KEYBOARD_WINDOW" windowactivate --sync >/dev/null 2>&1 ||
    xdotool search --onlyvisible --name "$KEYBOARD_WINDOW" windowfocus --sync >/dev/null 2>&1 ||
    true
}

# Runs COMMAND... (a program with a window) the way Wine runs a Windows program: a loader named
# as Wine's, with argv[0] the Windows path of the stand-in .exe at EXE (a path on drive C:) in
# the prefix PREFIX. Sets WINE_PROGRAM_PID.
start_as_wine_program() { # start_as_wine_program PREFIX EXE COMMAND...
  local prefix=$1 exe=$2 loader="$SANDBOX/wine-stand-in/wine64-preloader"
  local windows="C:\\${exe//\//\\}"
  shift 2
  mkdir -p "$prefix/dosdevices" "$(dirname "$prefix/drive_c/$exe")" "$(dirname "$loader")"
  ln -sfn ../drive_c "$prefix/dosdevices/c:"
  : > "$prefix/drive_c/$exe"
  cp "$(command -v "$1")" "$loader"
  shift
  WINEPREFIX=$prefix bash -c 'exec -a "$0" "$@"' "$windows" "$loader" "$@" >/dev/null 2>&1 &
  WINE_PROGRAM_PID=$!
}

# Opens "Add Game", picks the program named PROGRAM, searches QUERY and picks the game whose
# result starts with RESULT; the window goes back to its home screen.
bind_through_window() { # bind_through_window PROGRAM QUERY RESULT
  local program=$1 query=$2 result=$3
  wait_for 20 "the Add Game button" page_shows_button "Add Game"
  page_ui click "Add Game" || fail "couldn't press Add Game"
  wait_for 20 "$program in the Add Game list" page_shows_button "$program "
  page_ui click "$program " || fail "couldn't pick $program"
  wait_for 10 "the search field" page_ui focus "Search games"
  raise_window
  page_ui focus "Search games"
  xdotool type --delay 40 "$query"
  wait_for 20 "\"$result\" among the search results" page_shows_button "$result"
  page_ui click "$result" || fail "couldn't pick $result"
  wait_for 20 "the home screen after the bind" page_shows_button "Add Game"
}

# Presses "Remove GAME" in the window: the game's session ends at the next tick and is
# uploaded once, with the game's STORE_GAME_ID, while its program (PID) still runs.
unbind_through_window() { # unbind_through_window GAME STORE_GAME_ID PID
  page_ui click "Remove $1" || fail "couldn't remove the binding of $1"
  wait_for 60 "the session of $1 logged" sessions_logged_of "$2" 1
  running "$3" || fail "the program of $1 ended before its binding was removed"
}
