#!/usr/bin/env bash
# Checks the C++ sources against the checked-in style: clang-format on every tracked file, and
# clang-tidy on every tracked source a build compiles: each one the Linux build compiles, and the
# Windows-only ones through the MinGW build's compile database. Each tool is pinned, since another
# version formats and warns differently: clang-format 14, Debian 12's own; clang-tidy 22, from
# Debian 12's security updates, which reads C++23 and libstdc++ 12 as g++ does and skips the
# declarations of system headers (the standard library, GoogleTest), where an older one spent most
# of its time. Exits non-zero on any finding.
#   scripts/lint.sh     needs build/linux and build/windows configured (their compile commands)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=clang-format-14 tidy=clang-tidy-22
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! "$format" --dry-run --Werror "${sources[@]}"; then
  echo "lint: formatting differs from .clang-format (fix: $format -i FILE)"
  status=1
fi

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
linux=$(compiled_sources linux) || exit 1
windows=$(compiled_sources windows) || exit 1
# A source both builds compile is checked once, as Linux compiles it.
windows_only=$(comm -13 <(sort <<<"$linux") <(sort <<<"$windows"))

common_args=(--quiet --warnings-as-errors='*')
# Clang aimed at MinGW, with GCC's C++ library headers that the cross build uses.
mingw_cxx=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/include/c++
windows_args=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++
  --extra-arg=-isystem$mingw_cxx --extra-arg=-isystem$mingw_cxx/x86_64-w64-mingw32
  --extra-arg=-isystem$mingw_cxx/backward)

# run_tidy PRESET [ARG...] < FILES: clang-tidy on each file, as many at once as there are
# cores; prints the findings and fails when there is any.
run_tidy() {
  local preset=$1; shift
  xargs -r -P "$(nproc)" -n 4 "$tidy" -p "build/$preset" "${common_args[@]}" "$@" 2>/dev/null
}

started=$SECONDS
count() { [ -n "$1" ] && wc -l <<<"$1" || echo 0; }
echo "lint: clang-tidy on $(count "$linux") Linux and $(count "$windows_only") Windows-only sources"
if ! run_tidy linux <<<"$linux"; then
  echo "lint: clang-tidy found problems in the Linux build's sources"
  status=1
fi
if ! run_tidy windows "${windows_args[@]}" <<<"$windows_only"; then
  echo "lint: clang-tidy found problems in the Windows-only sources"
  status=1
fi
echo "lint: clang-tidy took $((SECONDS - started)) s"
exit $status
