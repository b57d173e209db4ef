#!/usr/bin/env bash
# Keeps the layers pointing one way: base <- platform <- toolkit <- intake, engine, update <- ui
# <- app. Fails (and names the lines) when a file under base/ or platform/ includes a folder
# above the platform, or when a file under toolkit/ includes the program above it.
# Usage: tools/check_layers.sh [SOURCE_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# folder -> the project folders its files must not include
declare -A forbidden=(
  [base]="platform toolkit render ui engine intake update app tests"
  [platform]="toolkit render ui engine intake update app tests"
  [toolkit]="render ui engine intake update app tests"
)

status=0
for folder in base platform toolkit; do
  [ -d "$folder" ] || continue
  pattern=$(echo "${forbidden[$folder]}" | sed 's/ /|/g')
  # Quoted includes only: system headers never name our folders.
  if hits=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' \
      "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($pattern)/" "$folder"); then
    echo "$hits" | sed "s/^/layer violation ($folder may not include ${forbidden[$folder]// /, }): /" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers ok"
exit $status
