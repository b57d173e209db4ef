#!/usr/bin/env bash
# run.sh [WORKDIR] [ROUNDS]: the benchmark. Builds or reuses the photo corpus in
# WORKDIR/corpus (default build/jpeg-bench), builds vx_bench in build/, and prints one table:
# the program's batch (direct JPEG path and ImageMagick path) and probes beside mogrify, two
# djpeg|cjpeg pipelines, vipsthumbnail and convert -thumbnail, interleaved over ROUNDS
# (default 3) rounds. Needs imagemagick, libjpeg-turbo-progs and libvips-tools.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
W=$(realpath -m "${1:-$here/build/jpeg-bench}")
ROUNDS=${2:-3}
export PATH=/usr/bin:/bin:$PATH   # Debian's convert, mogrify, cjpeg first
"$here/bench/make-corpus.sh" "$W"
[ -f "$here/build/CMakeCache.txt" ] || cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$here/build" --target vx_bench -j2 > /dev/null
"$here/build/bin/vx_bench" "$W/corpus" "$ROUNDS"
