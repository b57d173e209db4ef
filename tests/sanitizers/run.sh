#!/bin/sh
# Builds the project twice, with AddressSanitizer+UndefinedBehaviorSanitizer and with
# ThreadSanitizer, and runs the unit and integration tests of each build.
#
#   tests/sanitizers/run.sh [address|thread]...   (both when none is named)
#   tests/sanitizers/run.sh --ci    what CI runs: ASan+UBSan on the unit and integration
#                                   tests, TSan on the integration tests that run threads
#                                   (those not labelled single-threaded); neither runs the
#                                   package test
#
# Build folders: $VX_SANITIZE_BUILD_ROOT/build-asan and build-tsan (default root /tmp).
# Tests run: ctest label regex $VX_SANITIZE_LABELS (default "unit|integration"); tests with a
# label matching $VX_SANITIZE_SKIP_LABELS are left out (default none).
# Prints one summary line per sanitizer ("== address: passed, build 812 s, tests 301 s") and
# exits non-zero when a build fails or any test reports a fault.
# Reports from system libraries' own caches and locks are suppressed by the files next to
# this script; anything else fails the test that produced it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_root=${VX_SANITIZE_BUILD_ROOT:-/tmp}
labels=${VX_SANITIZE_LABELS:-unit|integration}
skip_labels=${VX_SANITIZE_SKIP_LABELS:-}
jobs=${VX_SANITIZE_JOBS:-2}

run_one() {
    kind=$1
    case $kind in
        address) build=$build_root/build-asan ;;
        thread) build=$build_root/build-tsan ;;
        *) echo "unknown sanitizer: $kind (address or thread)" >&2; return 2 ;;
    esac
    echo "== $kind: building in $build"
    # The folders are shared by every checkout on the machine: a cache left by another
    # checkout would make cmake refuse this one, so such a folder is started afresh.
    cache=$build/CMakeCache.txt
    if [ -f "$cache" ] &&
        ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$source_dir" "$cache"; then
        echo "== $kind: $build was built from another checkout; starting it afresh"
        rm -rf "$build"
    fi
    started=$(date +%s)
    # The build's own output goes to a log, shown only when the build fails, so that the test
    # runners' summaries stay readable in CI.
    log=$build_root/build-$kind.log
    if ! { cmake -S "$source_dir" -B "$build" -DVX_SANITIZE="$kind" -DCMAKE_BUILD_TYPE=Debug &&
        cmake --build "$build" -j"$jobs"; } >"$log" 2>&1; then
        tail -n 60 "$log"
        summary="$summary
== $kind: FAILED to build (log: $log)"
        return 1
    fi
    built=$(date +%s)
    echo "== $kind: running tests labelled $labels${skip_labels:+, not $skip_labels}"
    set -- ctest --test-dir "$build" -L "$labels" --output-on-failure -j"$jobs"
    [ -z "$skip_labels" ] || set -- "$@" -LE "$skip_labels"
    result=passed
    if [ "$kind" = address ]; then
        ASAN_OPTIONS=detect_leaks=1 \
        LSAN_OPTIONS=suppressions="$here/lsan.supp" \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
            "$@" || result=FAILED
    else
        TSAN_OPTIONS=suppressions="$here/tsan.supp" "$@" || result=FAILED
    fi
    ended=$(date +%s)
    summary="$summary
== $kind: $result, build $((built - started)) s, tests $((ended - built)) s"
    [ $result = passed ]
}

summary=""
if [ "${1:-}" = --ci ]; then
    status=0
    # The package test installs the program system-wide: it proves packaging, not memory or
    # threads, and is left out of both runs.
    labels="unit|integration" skip_labels=package
    run_one address || status=1
    labels=integration skip_labels="single-threaded|package"
    run_one thread || status=1
    echo "$summary"
    exit $status
fi

[ $# -gt 0 ] || set -- address thread
status=0
for kind in "$@"; do
    run_one "$kind" || status=1
done
echo "$summary"
exit $status
