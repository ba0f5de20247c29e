#!/usr/bin/env bash
# Runs every test of Playtally Desktop: installs what is missing, builds the Linux, sanitizer and
# Windows presets, runs their tests (the Windows ones under Wine), the page tests in Chromium and
# a short run of each fuzz target. Ends with one summary line; exits non-zero on any failure.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh || exit 1

passed=0 failed=0
record() { # record NAME STATUS
  if [ "$2" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}
build() { # build PRESET
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$(nproc)"
}
# Suites run on a virtual display with a private session bus, as the desktop gives them.
on_desktop() { xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$@"; }

for preset in linux linux-asan windows; do
  if ! build "$preset"; then record "build $preset" 1; continue; fi
  [ "$preset" = windows ] && scripts/wine-env.sh build/windows
  on_desktop ctest --preset "$preset" --timeout 600
  record "tests $preset" $?
done

if [ -f desktop/ui/tests/package.json ]; then
  (cd desktop/ui/tests && npm test)
  record "page tests" $?
fi

if build fuzz; then
  scripts/fuzz.sh 20
  record "fuzz" $?
else
  record "build fuzz" 1
fi

echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
