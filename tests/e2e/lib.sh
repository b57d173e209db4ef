# Shared by the end-to-end scripts: runs the real program on the X server that with-xvfb.sh
# started, finds its controls through the layout dump and drives it with real X input.
# Needs VX_BIN (the program) and VX_DUMP_QUERY (the dump query helper); VX_E2E_SHOTS
# (optional) is a folder for screenshots.
set -uo pipefail

: "${VX_BIN:?VX_BIN must name the program}"
: "${VX_DUMP_QUERY:?VX_DUMP_QUERY must name the dump query helper}"
e2e_name=$(basename "$0" .sh)
work=$(mktemp -d "/tmp/vx-e2e-$e2e_name-XXXXXX")
export VEXOPRESS_LAYOUT_DUMP="$work/dump.json"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$HOME" && mkdir -m 700 -p "$XDG_RUNTIME_DIR"
# No test reaches the network: the update check is off unless a test turns it on.
export VEXOPRESS_UPDATE_CHECK="${VEXOPRESS_UPDATE_CHECK:-0}"
app_pid=""

cleanup() {
    [ -n "${drag_pid:-}" ] && kill "$drag_pid" 2>/dev/null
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

# Every wait ends as soon as its condition holds; the limit is only for a program that never
# gets there, and is generous so that a loaded machine passes (VX_E2E_WAIT seconds, 120 unless
# set).
wait_limit=${VX_E2E_WAIT:-120}

# Repeats a command until it succeeds, looking every 0.1 s, for at most `wait_limit` seconds
# (or the number of seconds given with -t).
wait_for() {
    local limit=$wait_limit
    if [ "$1" = "-t" ]; then limit=$2; shift 2; fi
    local deadline=$((SECONDS + limit))
    while true; do
        "$@" >/dev/null 2>&1 && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

main_window() { xdotool search --onlyvisible --name '^Vexopress$' | head -n1 | grep .; }

# Asks the layout dump (see tests/e2e/dump_query.cpp for the queries).
dump_query() { "$VX_DUMP_QUERY" "$@"; }

start_app() {
    "$VX_BIN" >"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for main_window || fail "the window titled Vexopress did not appear"
    dump_query --wait "$wait_limit" "$VEXOPRESS_LAYOUT_DUMP" get btn_close x >/dev/null ||
        fail "the layout dump was not written"
}

# Prints one field of the named control of the main window from the layout dump.
control_field() { dump_query "$VEXOPRESS_LAYOUT_DUMP" get "$1" "$2"; }

# Succeeds when the control's field has the value.
control_is() { dump_query --equals "$3" "$VEXOPRESS_LAYOUT_DUMP" get "$1" "$2" >/dev/null; }

# Waits until the control's field has the value; each rewrite of the dump is looked at.
wait_control() {
    dump_query --wait "$wait_limit" --equals "$3" "$VEXOPRESS_LAYOUT_DUMP" get "$1" "$2" \
        >/dev/null
}

# Screen point at the centre of a control.
control_centre() {
    local x y w h
    read -r x y w h < <(dump_query "$VEXOPRESS_LAYOUT_DUMP" rect "$1") && [ -n "$h" ] || return 1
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
    read -r x y w h < <(dump_query "$VEXOPRESS_LAYOUT_DUMP" rect "$1") && [ -n "$h" ] ||
        fail "control $1 is not on the screen"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
}

# Saves the screen area of a control as PNG once two pictures in a row are equal: whatever
# the last input started (a hover look, a repaint) has been drawn.
snap_control_settled() {
    local previous="$2.previous.png"
    snap_control "$1" "$previous"
    settled() {
        snap_control "$1" "$2" && [ "$(pixels_differing "$previous" "$2")" = 0 ] && return 0
        cp "$2" "$previous"
        return 1
    }
    wait_for settled "$1" "$2" || fail "control $1 kept changing"
    rm -f "$previous"
}

# Number of pixels that differ between two pictures.
pixels_differing() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }

# The state letter (R, S, T, Z...) in a /proc/PID/stat or /proc/PID/task/TID/stat file.
process_state() { sed 's/.*) //' "$1" 2>/dev/null | cut -c1; }

# Waits for the program to end and sets exit_status. Not to be called in a command
# substitution: a subshell cannot collect the status of the shell's own child (bash then
# reports -1 for a program that ends while the subshell waits).
await_exit() {
    # Gone, or a zombie the shell has not collected yet.
    ended() { ! kill -0 "$app_pid" 2>/dev/null || [ "$(process_state "/proc/$app_pid/stat")" = Z ]; }
    wait_for ended || fail "the program did not end"
    wait "$app_pid"
    exit_status=$?
    app_pid=""
}

# Drags files from another program (VX_DRAG_SOURCE) onto the centre of a control of the main
# window and drops them there; fails unless the program took them.
drop_files_on() {
    : "${VX_DRAG_SOURCE:?VX_DRAG_SOURCE must name the drag source program}"
    local control=$1 drop_x drop_y
    shift
    read -r drop_x drop_y < <(control_centre "$control") || fail "control $control has no place"
    "$VX_DRAG_SOURCE" "$@" >"$work/source.log" 2>&1 &
    drag_pid=$!
    source_window() { xdotool search --onlyvisible --name '^vx-drag-source$' | head -n1 | grep .; }
    wait_for source_window || fail "the drag source window did not appear"
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$(source_window)")"
    local from_x=$((X + WIDTH / 2)) from_y=$((Y + HEIGHT / 2))
    # Press on the source, then move in 16 px steps (past GTK's 8 px drag threshold) to the
    # centre of the drop area, each move delivered before the next.
    xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
    local steps i
    steps=$(( ( (drop_x - from_x) ** 2 + (drop_y - from_y) ** 2 ) / 256 ))
    steps=$(awk -v s="$steps" 'BEGIN { print int(sqrt(s)) + 1 }')
    for i in $(seq 1 "$steps"); do
        xdotool mousemove --sync "$((from_x + (drop_x - from_x) * i / steps))" \
            "$((from_y + (drop_y - from_y) * i / steps))"
    done
    # The button goes up once the target under the pointer has said it takes the drop; a
    # small move now and then gives it fresh positions to answer.
    local nudge=2
    accepting() { [ "$(grep -E '^(accepting|refusing)$' "$work/source.log" | tail -n1)" = accepting ]; }
    nudged_accepting() {
        nudge=$((-nudge))
        xdotool mousemove --sync "$((drop_x + nudge))" "$drop_y"
        accepting
    }
    wait_for nudged_accepting || fail "the drop area did not accept the drag"
    xdotool mouseup 1
    source_ended() { ! kill -0 "$drag_pid" 2>/dev/null; }
    wait_for source_ended || fail "the drag did not end"
    wait "$drag_pid"
    local status=$?
    drag_pid=""
    [ "$status" = 0 ] || fail "the program did not take the dropped files (source said $status)"
}
drag_pid=""
