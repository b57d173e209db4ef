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
status=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if ! clang-format --style=file "$file" | cmp -s - "$file"; then
    echo "not formatted: $file" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "format ok (${#files[@]} files)"
exit $status
