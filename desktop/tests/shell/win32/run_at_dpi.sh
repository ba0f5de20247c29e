#!/bin/sh
# Runs a Windows test executable under Wine at another DPI: in a copy of the build's prefix, made
# once, whose LogPixels is set to DPI, so that the usual prefix (and every test sharing it) stays
# at 96. The executable is told the DPI in PLAYTALLY_EXPECTED_DPI. The copy links the prefix's
# files rather than copying them (hundreds of megabytes), except the registry, which Wine rewrites.
# Usage: run_at_dpi.sh PREFIX DPI_PREFIX DPI EXE [ARGS...]
set -eu
prefix=$1
dpiPrefix=$2
dpi=$3
shift 3
export WINEPREFIX="$dpiPrefix" WINEDEBUG=-all
# Wine's own programs start with their output going nowhere, so that they hold no pipe of the
# test's open (as scripts/wine-env.sh does for the usual prefix).
quietly() { "$@" </dev/null >/dev/null 2>&1; }
if [ ! -f "$dpiPrefix/system.reg" ]; then
  rm -rf "$dpiPrefix"
  cp -al "$prefix" "$dpiPrefix"
  for hive in "$prefix"/*.reg; do
    rm "$dpiPrefix/${hive##*/}"
    cp -p "$hive" "$dpiPrefix/"
  done
  # A desktop of its own, as large as a 4K screen, whatever the X display: a window of 380 x 560
  # logical pixels at 200 % must fit on it whole. The desktop takes its size when the prefix's
  # programs start, and writing the setting started them: they start again with it.
  quietly wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
  quietly wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 3840x2160 /f
  quietly wineserver -k || true
  quietly wineserver -w || true
fi
quietly wineserver --persistent=60 || true # already running
quietly wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
PLAYTALLY_EXPECTED_DPI=$dpi exec wine "$@"
