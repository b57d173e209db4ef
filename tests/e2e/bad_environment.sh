#!/bin/bash
# The real program with a doctored environment: without a usable display it fails with one
# clear line and status 1; without XDG_RUNTIME_DIR (or with one that is no folder) it warns
# in one line that the single-instance guard falls back to a private /tmp folder and runs;
# without HOME it runs. Never a crash. ($XDG_DATA_HOME stays set in every row: the data
# folder without it and without HOME is another test's concern, and this one must not create
# folders outside its own.)
source "$(dirname "$0")/lib.sh"
uid=$(id -u)

# Rows: name | env arguments | expected status ("window" for a program that runs) |
# a text its standard error must hold ("" for none) | number of lines on standard error.
rows=(
    "no display|-u DISPLAY|1|cannot open a display (DISPLAY is not set)|1"
    "a display that is not there|DISPLAY=:7391|1|cannot open display :7391|1"
    "no display, home or runtime folder|-u DISPLAY -u HOME -u XDG_RUNTIME_DIR|1|DISPLAY is not set|1"
    "no runtime folder|-u XDG_RUNTIME_DIR|window|XDG_RUNTIME_DIR is not set; the single-instance guard uses /tmp/vexopress-$uid|1"
    "a runtime folder that is not there|XDG_RUNTIME_DIR=$work/none|window|XDG_RUNTIME_DIR ($work/none) is not a usable folder|1"
    "no home|-u HOME|window||0"
)

# The rows without a runtime folder share the fallback guard with any other run of the
# program on this machine; while another one holds it, they cannot be checked here.
fallback_busy() {
    [ -e "/tmp/vexopress-$uid/instance.lock" ] &&
        ! flock -n "/tmp/vexopress-$uid/instance.lock" true 2>/dev/null
}

for row in "${rows[@]}"; do
    IFS='|' read -r name env_args expected text lines <<<"$row"
    if [ "$expected" = window ] && [[ "$text" == *"/tmp/vexopress-$uid"* || "$env_args" == *XDG_RUNTIME_DIR=* ]] &&
        fallback_busy; then
        echo "bad_environment: $name: skipped (another run holds /tmp/vexopress-$uid)"
        continue
    fi
    # shellcheck disable=SC2086
    env $env_args "$VX_BIN" >"$work/out.log" 2>"$work/err.log" &
    app_pid=$!
    if [ "$expected" = window ]; then
        wait_for main_window || fail "$name: no window (stderr: $(cat "$work/err.log"))"
        kill -TERM "$app_pid"
        await_exit
        [ "$exit_status" = 0 ] || fail "$name: exit status $exit_status after SIGTERM"
    else
        await_exit
        [ "$exit_status" = "$expected" ] || fail "$name: exit status $exit_status, expected $expected"
    fi
    errors=$(cat "$work/err.log")
    got=$(printf '%s' "$errors" | grep -c .)
    [ "$got" -eq "$lines" ] || fail "$name: expected $lines line(s) on standard error, got: $errors"
    if [ -n "$text" ]; then
        case "$errors" in
            *"$text"*) ;;
            *) fail "$name: standard error does not say \"$text\": $errors" ;;
        esac
    fi
    echo "bad_environment: $name: ok"
done
echo "bad_environment: ok"
