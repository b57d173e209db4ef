#!/bin/bash
# Runs the end-to-end suite (ctest -L e2e) while busy loops load the machine, as on a CI runner
# shared with other jobs: LOOPS processes that only spin (four per core unless -n says
# otherwise), all stopped when the script ends, however it ends.
#   under_load.sh [-n LOOPS] BUILD_DIR [MORE CTEST ARGUMENTS...]
# Prints the suite's summary, the time it took and the load averages seen while it ran; exits
# with ctest's status.
set -u
loops=$((4 * $(nproc)))
if [ "${1:-}" = "-n" ]; then
    loops=$2
    shift 2
fi
build=${1:?usage: under_load.sh [-n LOOPS] BUILD_DIR [CTEST ARGUMENTS...]}
shift

hogs=()
sampler=""
log=$(mktemp /tmp/vx-under-load-XXXXXX)
stop() {
    [ "${#hogs[@]}" -gt 0 ] && kill "${hogs[@]}" 2>/dev/null
    [ -n "$sampler" ] && kill "$sampler" 2>/dev/null
    wait 2>/dev/null
    rm -f "$log"
}
trap stop EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 "$loops"); do
    sh -c 'while :; do :; done' &
    hogs+=($!)
done
# The one-minute load average every five seconds.
(while :; do cut -d' ' -f1 /proc/loadavg; sleep 5; done) >"$log" &
sampler=$!

echo "under_load: $loops busy loops on $(nproc) cores; load before the suite: $(cut -d' ' -f1-3 /proc/loadavg)"
started=$SECONDS
ctest --test-dir "$build" -L e2e --output-on-failure "$@"
status=$?
elapsed=$((SECONDS - started))
echo "under_load: ctest status $status after ${elapsed} s; one-minute load average seen:" \
    "$(sort -n "$log" | awk 'NR == 1 { low = $1 } { high = $1; sum += $1 }
        END { if (NR) printf "min %s, mean %.1f, max %s (%d samples)", low, sum / NR, high, NR }')"
exit "$status"
