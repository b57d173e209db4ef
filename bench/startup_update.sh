#!/bin/bash
# Start-up time of the real program with the update service switched off, unreachable,
# answering, answering late and stalling: the time from starting the program until its main
# window is on the screen, median of a few runs. Needs an X display (run it under
# tests/e2e/with-xvfb.sh), python3 and openssl. Prints figures; never fails on a time.
#   bench/startup_update.sh BUILD_DIR [RUNS]
set -u
build=${1:?usage: startup_update.sh BUILD_DIR [RUNS]}
runs=${2:-5}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/vx-bench-startup-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"

mkfifo "$work/standin.in"
python3 "$source_dir/tests/update/https_standin.py" --dir "$work/standin" --lifetime 600 \
    <"$work/standin.in" >"$work/standin.out" &
exec 7>"$work/standin.in"
for _ in $(seq 1 600); do [ -s "$work/standin.out" ] && break; sleep 0.1; done
value() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/standin.out" "$1"; }
port=$(value port)
export VEXOPRESS_CA_FILE=$(value ca_file)
echo '{"errno":"1000","res":{"OlVersion":"320"}}' >"$work/standin/replies/current"
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Milliseconds from start to a visible main window; the program is closed again.
measure_once() {
    local start end pid
    start=$(date +%s%N)
    "$build/bin/vexopress" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name '^Vexopress$' >/dev/null 2>&1; do sleep 0.01; done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null
    echo $(((end - start) / 1000000))
}

measure() {
    local label=$1 times=()
    shift
    for _ in $(seq 1 "$runs"); do times+=("$(env "$@" bash -c "$(declare -f measure_once); build='$build' measure_once")"); done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    printf '%-34s median %6d ms   runs: %s\n' "$label" "$median" "${times[*]}"
}

measure "update check off" VEXOPRESS_UPDATE_CHECK=0
measure "service unreachable (refused)" VEXOPRESS_UPDATE_CHECK=1 \
    VEXOPRESS_SERVICE_URL="https://127.0.0.1:$closed/"
measure "service name unknown" VEXOPRESS_UPDATE_CHECK=1 \
    VEXOPRESS_SERVICE_URL="https://update.vexopress.invalid/"
measure "service answering" VEXOPRESS_UPDATE_CHECK=1 \
    VEXOPRESS_SERVICE_URL="https://127.0.0.1:$port/reply/current/"
measure "service answering after 2 s" VEXOPRESS_UPDATE_CHECK=1 \
    VEXOPRESS_SERVICE_URL="https://127.0.0.1:$port/late/2/current/"
runs=1 measure "service stalling (10 s limit)" VEXOPRESS_UPDATE_CHECK=1 \
    VEXOPRESS_SERVICE_URL="https://127.0.0.1:$port/slow/"
