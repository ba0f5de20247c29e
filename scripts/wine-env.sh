#!/usr/bin/env bash
# Prepares the Wine prefix of a Windows build folder and a wineserver that outlives each test
# process, so that every test executable starts in a fraction of a second.
# Usage: scripts/wine-env.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
  # A test that crashes prints its backtrace and ends, instead of waiting on a crash dialog
  # that nobody will close.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1 || true
  wineserver -w
fi
# Stays up until a minute after its last client has gone.
# Its output goes nowhere, so that it holds no pipe of the caller's open while it waits.
wineserver --persistent=60 </dev/null >/dev/null 2>&1
# The prefix's background programs (services, the desktop window) start with the first Windows
# program and live as long as the server. Started here, their output goes nowhere too; started by
# a test, they would hold the test's output open, and CTest would wait a minute for it.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
