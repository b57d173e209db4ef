#!/bin/sh
# Builds the project twice, with AddressSanitizer+UndefinedBehaviorSanitizer and with
# ThreadSanitizer, and runs the unit and integration tests of each build.
#
#   tests/sanitizers/run.sh [address|thread]...   (both when none is named)
#
# Build folders: $VX_SANITIZE_BUILD_ROOT/build-asan and build-tsan (default root /tmp).
# Tests run: ctest label regex $VX_SANITIZE_LABELS (default "unit|integration").
# Reports from system libraries' own caches and locks are suppressed by the files next to
# this script; anything else fails the test that produced it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_root=${VX_SANITIZE_BUILD_ROOT:-/tmp}
labels=${VX_SANITIZE_LABELS:-unit|integration}
jobs=${VX_SANITIZE_JOBS:-2}

run_one() {
    kind=$1
    case $kind in
        address) build=$build_root/build-asan ;;
        thread) build=$build_root/build-tsan ;;
        *) echo "unknown sanitizer: $kind (address or thread)" >&2; return 2 ;;
    esac
    echo "== $kind: building in $build"
    cmake -S "$source_dir" -B "$build" -DVX_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=Debug >/dev/null || return 1
    cmake --build "$build" -j"$jobs" || return 1
    echo "== $kind: running tests labelled $labels"
    if [ "$kind" = address ]; then
        ASAN_OPTIONS=detect_leaks=1 \
        LSAN_OPTIONS=suppressions="$here/lsan.supp" \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            ctest --test-dir "$build" -L "$labels" --output-on-failure -j"$jobs"
    else
        TSAN_OPTIONS=suppressions="$here/tsan.supp" \
            ctest --test-dir "$build" -L "$labels" --output-on-failure -j"$jobs"
    fi
}

[ $# -gt 0 ] || set -- address thread
status=0
for kind in "$@"; do
    run_one "$kind" || status=1
done
exit $status
