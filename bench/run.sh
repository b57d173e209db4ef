#!/usr/bin/env bash
# run.sh [WORKDIR] [ROUNDS]: the benchmark. Builds or reuses the photo corpus in
# WORKDIR/corpus (default build/jpeg-bench), builds vx_bench (with the worker program and the
# headless host's plug-ins) in build/, and prints one table: the program's batch, as the user
# runs it (add button, start button, event queue, worker pool, safe write), through the
# direct JPEG path and through the ImageMagick path, and its probes, beside mogrify, two
# djpeg|cjpeg pipelines, vipsthumbnail and convert -thumbnail, interleaved over ROUNDS
# (default 3) rounds, followed by the goals next to what this run measured.
# Needs imagemagick, libjpeg-turbo-progs and libvips-tools.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
W=$(realpath -m "${1:-$here/build/jpeg-bench}")
ROUNDS=${2:-3}
export PATH=/usr/bin:/bin:$PATH   # Debian's convert, mogrify, cjpeg first
for tool in mogrify convert djpeg cjpeg vipsthumbnail; do
  command -v "$tool" > /dev/null || { echo "run.sh: $tool is missing" >&2; exit 1; }
done
"$here/bench/make-corpus.sh" "$W"
[ -f "$here/build/CMakeCache.txt" ] || cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$here/build" --target vx_bench -j2 > /dev/null
echo "$(nproc) cores; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$here/build/bin/vx_bench" "$W/corpus" "$ROUNDS"
