#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what clang-format makes of it with the
# project's .clang-format, and names the files. Usage: tools/check_format.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed" >&2
  exit 1
fi
# Tracked files when this is a git checkout, else every source file outside build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')
else
  mapfile -t files < <(find . \( -path './build*' -o -path './.git' \) -prune -o -type f \
    \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' -o -name '*.cpp' \) -print)
fi
# A build folder inside the tree (one holding a CMakeCache.txt) has generated sources of its
# own; they are not ours to format.
in_build_folder() {
  local folder
  folder=$(dirname "$1")
  while [ "$folder" != . ] && [ "$folder" != / ]; do
    [ -f "$folder/CMakeCache.txt" ] && return 0
    folder=$(dirname "$folder")
  done
  return 1
}
mapfile -t files < <(for file in "${files[@]}"; do
  [ -f "$file" ] && ! in_build_folder "$file" && echo "$file"
done)
# One clang-format run over all files: a process per file is slow on a loaded machine.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
if ! printf '%s\0' "${files[@]}" |
    xargs -0 clang-format --style=file --dry-run --Werror 2>"$report" >/dev/null; then
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error.*/not formatted: \1/p' "$report" | sort -u >&2
  status=1
fi
[ $status -eq 0 ] && echo "format ok (${#files[@]} files)"
exit $status
