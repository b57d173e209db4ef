# Shared by the end-to-end scripts: runs the real program on the X server that with-xvfb.sh
# started, finds its controls through the layout dump and drives it with real X input.
# Needs VX_BIN (the program); VX_E2E_SHOTS (optional) is a folder for failure screenshots.
set -uo pipefail

: "${VX_BIN:?VX_BIN must name the program}"
e2e_name=$(basename "$0" .sh)
work=$(mktemp -d "/tmp/vx-e2e-$e2e_name-XXXXXX")
export VEXOPRESS_LAYOUT_DUMP="$work/dump.json"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# No test reaches the network: the update check is off unless a test turns it on.
export VEXOPRESS_UPDATE_CHECK="${VEXOPRESS_UPDATE_CHECK:-0}"
app_pid=""

cleanup() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null
        wait "$app_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($e2e_name): $*" >&2
    if [ -n "${VX_E2E_SHOTS:-}" ]; then
        mkdir -p "$VX_E2E_SHOTS"
        import -window root "$VX_E2E_SHOTS/$e2e_name-failure.png" 2>/dev/null
    fi
    [ -f "$work/app.log" ] && sed 's/^/  app: /' "$work/app.log" >&2
    exit 1
}

# Repeats a command until it succeeds (up to 20 s).
wait_for() {
    local i
    for i in $(seq 1 200); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

main_window() { xdotool search --onlyvisible --name '^Vexopress$' | head -n1 | grep .; }

start_app() {
    "$VX_BIN" >"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for main_window || fail "the window titled Vexopress did not appear"
    wait_for control_field btn_close x || fail "the layout dump was not written"
}

# Prints one field of the named control of the main window from the layout dump.
control_field() {
    python3 - "$VEXOPRESS_LAYOUT_DUMP" "$1" "$2" <<'PY'
import json, sys
path, name, field = sys.argv[1:4]
with open(path) as f:
    hosts = json.load(f)
for host in hosts:
    if host["title"] != "Vexopress" or not host["visible"]:
        continue
    for control in host["controls"]:
        if control["name"] == name and control["visible"] and control["w"] > 0:
            value = control[field]
            print(str(value).lower() if isinstance(value, bool) else value)
            sys.exit(0)
sys.exit(1)
PY
}

# Succeeds when the control's field has the value.
control_is() { [ "$(control_field "$1" "$2")" = "$3" ]; }

# Screen point at the centre of a control.
control_centre() {
    local x y w h
    x=$(control_field "$1" x) && y=$(control_field "$1" y) && w=$(control_field "$1" w) &&
        h=$(control_field "$1" h) || return 1
    echo "$((x + w / 2)) $((y + h / 2))"
}

click_control() {
    local at
    at=$(control_centre "$1") || fail "control $1 is not on the screen"
    # shellcheck disable=SC2086
    xdotool mousemove --sync $at click 1
}

# Saves the screen area of a control as PNG.
snap_control() {
    local x y w h
    x=$(control_field "$1" x) && y=$(control_field "$1" y) && w=$(control_field "$1" w) &&
        h=$(control_field "$1" h) || fail "control $1 is not on the screen"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
}

# Number of pixels that differ between two pictures.
pixels_differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# The state letter (R, S, T, Z...) in a /proc/PID/stat or /proc/PID/task/TID/stat file.
process_state() { sed 's/.*) //' "$1" 2>/dev/null | cut -c1; }

# Waits (up to 30 s) for the program to end and sets exit_status. Not to be called in a
# command substitution: a subshell cannot collect the status of the shell's own child (bash
# then reports -1 for a program that ends while the subshell waits).
await_exit() {
    local i ended=0
    for i in $(seq 1 300); do
        # Gone, or a zombie the shell has not collected yet.
        if ! kill -0 "$app_pid" 2>/dev/null ||
            [ "$(process_state "/proc/$app_pid/stat")" = Z ]; then
            ended=1
            break
        fi
        sleep 0.1
    done
    [ "$ended" = 1 ] || fail "the program did not end"
    wait "$app_pid"
    exit_status=$?
    app_pid=""
}
