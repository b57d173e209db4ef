#!/bin/bash
# A logout or kill ends the real program through its own shutdown: SIGTERM, SIGINT and SIGHUP
# while idle end it with status 0 and take its thumbnails along; SIGTERM during a batch stops
# the batch between two images, leaves every source intact and no half-written file, and
# ends with 0 as well.
source "$(dirname "$0")/lib.sh"
pictures="$work/pictures"
thumbnails="$XDG_DATA_HOME/Vexopress/temp"
count=12
mkdir -p "$pictures" "$work/originals"
# Noise keeps each encode busy for a while, so the batch is still running when the signal
# arrives. One picture is made and copied: making each costs minutes on a loaded machine.
convert -size 1600x1200 xc:'#3070c0' -attenuate 0.6 +noise Gaussian -quality 95 \
    "$pictures/photo1.jpg" || fail "cannot make a picture"
for i in $(seq 2 "$count"); do
    cp "$pictures/photo1.jpg" "$pictures/photo$i.jpg" || fail "cannot copy a picture"
done
cp "$pictures"/*.jpg "$work/originals/"

# Like wait_for, with room for probing a dozen large pictures on a busy machine (up to 90 s).
wait_long() {
    local i
    for i in $(seq 1 900); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

thumbnail_count() { find "$thumbnails" -maxdepth 1 -type f -name '*.jpg' | wc -l; }

# Adds the pictures folder by dragging it from another program onto the home page's drop
# area, the way a user does.
add_pictures_folder() {
    : "${VX_DRAG_SOURCE:?VX_DRAG_SOURCE must name the drag source program}"
    wait_for control_field imgcanvas_target3 w || fail "no drop area on the home page"
    local drop_x drop_y
    read -r drop_x drop_y < <(control_centre imgcanvas_target3) || fail "the drop area has no place"
    "$VX_DRAG_SOURCE" "$pictures" >"$work/source.log" 2>&1 &
    local drag_pid=$!
    source_window() { xdotool search --onlyvisible --name '^vx-drag-source$' | head -n1 | grep .; }
    wait_for source_window || fail "the drag source window did not appear"
    eval "$(xdotool getwindowgeometry --shell "$(source_window)")"
    local from_x=$((X + WIDTH / 2)) from_y=$((Y + HEIGHT / 2)) steps i nudge
    # Past GTK's drag threshold in 16 px steps; a few last moves inside the drop area let the
    # two sides agree on the drop.
    xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
    steps=$(( ( (drop_x - from_x) ** 2 + (drop_y - from_y) ** 2 ) / 256 ))
    steps=$(awk -v s="$steps" 'BEGIN { print int(sqrt(s)) + 1 }')
    for i in $(seq 1 "$steps"); do
        xdotool mousemove "$((from_x + (drop_x - from_x) * i / steps))" \
            "$((from_y + (drop_y - from_y) * i / steps))"
        sleep 0.02
    done
    for nudge in 4 -4 2 0; do
        xdotool mousemove "$((drop_x + nudge))" "$drop_y"
        sleep 0.05
    done
    xdotool mouseup 1
    wait "$drag_pid" || fail "the program did not take the dropped folder"
    all_probed() { [ "$(thumbnail_count)" -eq "$count" ]; }
    wait_long all_probed || fail "the thumbnails of the $count pictures did not appear"
}

# Sends a signal to the program and expects it to end with status 0.
expect_clean_exit() {
    kill -"$1" "$app_pid" || fail "cannot signal the program"
    await_exit
    [ "$exit_status" = 0 ] || fail "exit status $exit_status after SIG$1"
}

# Idle, with thumbnails in the temporary folder.
start_app
add_pictures_folder
expect_clean_exit TERM
[ "$(thumbnail_count)" -eq 0 ] || fail "SIGTERM left $(thumbnail_count) thumbnails behind"

# Idle, the other two signals.
for signal in INT HUP; do
    start_app
    expect_clean_exit "$signal"
done

# During a batch (outputs renamed beside their sources).
start_app
add_pictures_folder
click_control btn_start
first_output() { compgen -G "$pictures/*_vexopress.jpg" >/dev/null; }
wait_long first_output || fail "the batch wrote nothing"
expect_clean_exit TERM
[ "$(thumbnail_count)" -eq 0 ] || fail "SIGTERM during the batch left thumbnails behind"
for original in "$work/originals"/*.jpg; do
    cmp -s "$original" "$pictures/$(basename "$original")" ||
        fail "source $(basename "$original") changed"
done
outputs=0
for file in "$pictures"/* "$pictures"/.[!.]*; do
    [ -e "$file" ] || continue
    name=$(basename "$file")
    case "$name" in
        photo[0-9]*_vexopress.jpg)
            [ "$(identify -format '%m' "$file" 2>/dev/null)" = JPEG ] ||
                fail "output $name is not a whole JPEG"
            outputs=$((outputs + 1)) ;;
        photo[0-9]*.jpg) ;;
        *) fail "a stray file $name was left beside the sources" ;;
    esac
done
[ "$outputs" -lt "$count" ] || fail "the batch did not stop between images ($outputs of $count)"
echo "quit_signal: ok ($outputs of $count images done before the stop)"
