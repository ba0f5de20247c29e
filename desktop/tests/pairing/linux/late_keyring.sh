#!/bin/sh
# Runs a command on a private session bus that starts no service on demand, so that the Secret
# Service is there only from the moment the command runs the program named by $START_KEYRING: a
# keyring that comes up after the program, as at a slow sign-in. The keyring is a fresh one in a
# throw-away home.
# Usage: late_keyring.sh COMMAND [ARG...]
set -eu
. "$(dirname "$0")/throwaway_home.sh"
# A session bus without service folders: nothing is activated by a call to its name.
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home/runtime</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
# A program for the test to run; it returns once the keyring owns its name on the bus.
cat >"$home/start-keyring" <<'SCRIPT'
#!/bin/sh
printf %s test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null &&
  gdbus wait --session --timeout 10 org.freedesktop.secrets
SCRIPT
chmod +x "$home/start-keyring"
export START_KEYRING="$home/start-keyring"
dbus-run-session --config-file="$home/bus.conf" -- "$@"
