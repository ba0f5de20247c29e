#!/usr/bin/env bash
# Builds Playtally Desktop for Linux and runs it against the bundled service stand-in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
echo "Built the tracker's libraries and tests in build/linux."
echo "The desktop program itself (tray, window, pairing) is not part of this build yet, so there is nothing to run."
