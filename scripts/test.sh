#!/usr/bin/env bash
# Runs every test of Playtally Desktop: installs what is missing, builds the Linux and Windows
# presets and runs their tests (the Windows ones under Wine, the program end to end against the
# service stand-in), checks the style, then runs the thread-sanitizer run of the app's threads,
# builds the Windows release installer (signed) and runs it under Wine, runs the suites that meet hostile input under the address
# and undefined-behaviour sanitizers, and tests the Debian package (installed into this machine
# and removed again) and the page in Chromium. Ends with one summary line; exits non-zero on any failure.
#   scripts/test.sh                 everything above
#   scripts/test.sh --sanitizers    the whole Linux suite under those sanitizers, not only those suites
#   scripts/test.sh --fuzz          also a short run of each fuzz target
set -uo pipefail
sanitizers=0 fuzz=0
for arg in "$@"; do
  case $arg in
    --sanitizers) sanitizers=1 ;;
    --fuzz) fuzz=1 ;;
    *) echo "usage: scripts/test.sh [--sanitizers] [--fuzz]" >&2; exit 2 ;;
  esac
done
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/install-deps.sh || exit 1

passed=0 failed=0
# record NAME STATUS: counts the stage and prints how far into the run it ended, so a slow stage
# shows in the log.
record() {
  local when
  when=$(printf '%d:%02d' $((SECONDS / 60)) $((SECONDS % 60)))
  if [ "$2" -eq 0 ]; then
    passed=$((passed + 1)); echo "passed: $1 (at $when)"
  else
    failed=$((failed + 1)); echo "FAILED: $1 (at $when)"
  fi
}
build() { # build PRESET [TARGET...]
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$(nproc)" ${1:+--target "$@"}
}
# Suites run on a virtual display with a private session bus, as a desktop gives them.
on_desktop() { xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$@"; }
retried=()
# suite PRESET [TEST...]: build the preset and run its tests; with TESTs named, only those.
suite() {
  local preset=$1 only=""
  if ! build "$@"; then record "build $preset" 1; return; fi
  if (($# > 1)); then only=" -R '^($(IFS='|'; echo "${*:2}"))\$'"; fi
  # The Windows tests' Wine prefix is readied on the display they run on.
  local prepare=true
  [ "$preset" = windows ] && prepare="scripts/wine-env.sh build/windows"
  # Two at a time: the end-to-end tests spend most of their time waiting for the tracker. A test
  # that fails is run once more and both runs are printed, so that one slow moment does not fail
  # the whole run; every test that needed the second run is named again at the end, to be fixed.
  local log
  log=$(mktemp)
  on_desktop sh -c "$prepare && ctest --preset $preset$only --parallel 2 --timeout 600 --repeat until-pass:2" |
    tee "$log"
  local status=${PIPESTATUS[0]} again
  again=$(passed_on_retry <"$log")
  # Under a sanitizer a race or a leak reported in one run of two is a fault found, not bad luck.
  if [[ $preset == *-tsan || $preset == *-asan ]] && [ -n "$again" ]; then
    echo "passed only on retry under a sanitizer, so failed:" $again
    status=1
  fi
  record "tests $preset" "$status"
  mapfile -t -O "${#retried[@]}" retried < <(printf '%s' "$again" | sed "/^$/d; s/^/$preset: /")
  rm -f "$log"
}
# The tests of a ctest log that failed a run and then passed one.
passed_on_retry() {
  awk '/Test +#[0-9]+: / {
         name = $0; sub(/.*Test +#[0-9]+: /, "", name); sub(/ .*/, "", name)
         if ($0 ~ /\*\*\*/) failed[name] = 1; else if ($0 ~ / Passed /) passed[name] = 1
       }
       END { for (name in failed) if (name in passed) print name }' | sort
}

# While a suite's tests run, the next build goes on beside them at the lowest priority: the tests
# spend much of their time waiting (on Wine, on the tracker's ticks) and the build takes only what
# they leave idle. Its output is dropped: the suite that needs it builds again, a no-op when the
# build succeeded and with its errors shown when it failed.
meanwhile() { (renice -n 19 -p "$BASHPID" >/dev/null && "$@") >/dev/null 2>&1 & }
asan_tests=(api_unit_tests api_transport_limit_tests state_tests state_adapter_tests
  page_messages_tests shell_gtk_unit_tests app_flow_tests)
sanitizer_builds() {
  build linux-tsan app_threads_tests
  if [ "$sanitizers" = 1 ]; then build linux-asan; else build linux-asan "${asan_tests[@]}"; fi
}

build linux
meanwhile build windows
suite linux
wait
meanwhile sanitizer_builds
suite windows
wait
# Style: clang-format everywhere, clang-tidy on every source of both builds above (it reads their
# compile commands).
scripts/lint.sh
record "lint" $?
suite linux-tsan app_threads_tests

# The Windows installer as users download it: the release build, tests off, its program's size
# and imported DLLs printed, signed with a throw-away certificate and every signature checked;
# then installed, run, logged off, upgraded over and removed under Wine, without a network.
scripts/release-installer-test.sh
record "windows-release installer" $?
# The address and undefined-behaviour sanitizers over the suites that meet hostile input and
# bounded resources: the service client and its transport, the state file, the page's messages,
# the frame channel and the app. With --sanitizers, the whole Linux suite instead.
if [ "$sanitizers" = 1 ]; then
  suite linux-asan
else
  suite linux-asan "${asan_tests[@]}"
fi

# The release package, installed into this machine and removed again.
scripts/package-test.sh
record "package" $?

if [ -f desktop/ui/tests/package.json ]; then
  (cd desktop/ui/tests && npm test)
  record "page tests" $?
fi

if [ "$fuzz" = 1 ]; then
  if build fuzz playtally_fuzzers; then
    scripts/fuzz.sh 20
    record "fuzz" $?
  else
    record "build fuzz" 1
  fi
fi

if ((${#retried[@]})); then
  echo "passed on retry: ${retried[*]}"
fi
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
