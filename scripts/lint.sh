#!/usr/bin/env bash
# Checks the C++ sources against the checked-in style: clang-format on every tracked file, and
# clang-tidy on the sources changed since BASE (default: the commit before HEAD) that the Linux
# build compiles. Each tool is pinned, since another version formats and warns differently:
# clang-format 14, Debian 12's own; clang-tidy 16, the oldest of Debian 12's that can read
# libstdc++ 12's <expected> (14 lacks conditionally trivial special members). Clang 16 knows
# C++23 as c++2b and does not announce the concepts level it implements, so both are set here.
# Exits non-zero on any finding.
#   scripts/lint.sh [BASE]     needs build/linux/compile_commands.json for clang-tidy
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
format=clang-format-14 tidy=clang-tidy-16
base=${1:-HEAD~1}
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! "$format" --dry-run --Werror "${sources[@]}"; then
  echo "lint: formatting differs from .clang-format (fix: $format -i FILE)"
  status=1
fi

database=build/linux/compile_commands.json
if [ ! -f "$database" ]; then
  echo "lint: $database is missing: build the linux preset first"
  exit 1
fi
# Changed sources that the Linux build compiles (the Windows adapters need the MinGW headers).
if ! git rev-parse -q --verify "$base^{commit}" >/dev/null; then
  echo "lint: no commit $base to compare with; clang-tidy skipped"
  exit $status
fi
mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- '*.cpp' |
  while read -r file; do grep -q "\"file\": \"$top/$file\"" "$database" && echo "$file"; done)
if ((${#changed[@]})); then
  echo "lint: clang-tidy on ${#changed[@]} changed source(s)"
  commands=$(mktemp -d)
  trap 'rm -rf "$commands"' EXIT
  sed 's/-std=c++23/-std=c++2b/g' "$database" >"$commands/compile_commands.json"
  if ! "$tidy" -p "$commands" --quiet --warnings-as-errors='*' \
      --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L \
      "${changed[@]}" 2>/dev/null; then
    echo "lint: clang-tidy found problems"
    status=1
  fi
fi
exit $status
