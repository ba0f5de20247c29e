#!/usr/bin/env bash
# Checks the C++ sources against the checked-in style: clang-format on every tracked file, and
# clang-tidy on every tracked source a build compiles: each one the Linux build compiles, and the
# Windows-only ones through the MinGW build's compile database. Each tool is pinned, since another
# version formats and warns differently: clang-format 14, Debian 12's own; clang-tidy 16, the
# oldest of Debian 12's that can read libstdc++ 12's <expected> (14 lacks conditionally trivial
# special members). Clang 16 knows C++23 as c++2b and does not announce the concepts level it
# implements, so both are set here. Exits non-zero on any finding.
#   scripts/lint.sh     needs build/linux and build/windows configured (their compile commands)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=clang-format-14 tidy=clang-tidy-16
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! "$format" --dry-run --Werror "${sources[@]}"; then
  echo "lint: formatting differs from .clang-format (fix: $format -i FILE)"
  status=1
fi

commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT

# compiled_sources PRESET: the tracked sources in that build's compile database, one a line.
compiled_sources() {
  local database=build/$1/compile_commands.json
  if [ ! -f "$database" ]; then
    echo "lint: $database is missing: configure the $1 preset first" >&2
    return 1
  fi
  git ls-files '*.cpp' | while read -r file; do
    if grep -q "\"file\": \"$top/$file\"" "$database"; then echo "$file"; fi
  done
}
# tidy_database PRESET: a copy of that build's compile commands in a form clang 16 reads.
tidy_database() {
  mkdir -p "$commands/$1"
  sed 's/-std=c++23/-std=c++2b/g' "build/$1/compile_commands.json" >"$commands/$1/compile_commands.json"
  echo "$commands/$1"
}

linux=$(compiled_sources linux) || exit 1
windows=$(compiled_sources windows) || exit 1
# A source both builds compile is checked once, as Linux compiles it.
windows_only=$(comm -13 <(sort <<<"$linux") <(sort <<<"$windows"))

common_args=(--quiet --warnings-as-errors='*'
  --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L)
# Clang aimed at MinGW, with GCC's C++ library headers that the cross build uses.
mingw_cxx=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
windows_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++
  --extra-arg=-isystem$mingw_cxx --extra-arg=-isystem$mingw_cxx/x86_64-w64-mingw32
  --extra-arg=-isystem$mingw_cxx/backward)

# run_tidy DATABASE_DIR [ARG...] < FILES: clang-tidy on each file, as many at once as there are
# cores; prints the findings and fails when there is any.
run_tidy() {
  local database=$1; shift
  xargs -r -P "$(nproc)" -n 4 "$tidy" -p "$database" "${common_args[@]}" "$@" 2>/dev/null
}

started=$SECONDS
count() { [ -n "$1" ] && wc -l <<<"$1" || echo 0; }
echo "lint: clang-tidy on $(count "$linux") Linux and $(count "$windows_only") Windows-only sources"
if ! run_tidy "$(tidy_database linux)" <<<"$linux"; then
  echo "lint: clang-tidy found problems in the Linux build's sources"
  status=1
fi
if ! run_tidy "$(tidy_database windows)" "${windows_args[@]}" <<<"$windows_only"; then
  echo "lint: clang-tidy found problems in the Windows-only sources"
  status=1
fi
echo "lint: clang-tidy took $((SECONDS - started)) s"
exit $status
