#!/bin/sh
# Runs a command in a private D-Bus session whose Secret Service is a fresh, unlocked keyring in a
# throw-away home, so tests never see or touch the user's own secrets.
# Usage: with_keyring.sh COMMAND [ARG...]
set -eu
. "$(dirname "$0")/throwaway_home.sh"
# An empty password would leave the keyring without a collection; any other will do.
dbus-run-session -- sh -c '
  printf %s test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' with_keyring "$@"
