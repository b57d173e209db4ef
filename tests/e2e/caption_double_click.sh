#!/bin/bash
# A double click on the caption maximises the window and a second one restores it; the
# maximise and restore buttons follow.
source "$(dirname "$0")/lib.sh"
start_app
control_is btn_max visible true || fail "btn_max not shown at start"

# An empty stretch of the caption, between the title and the buttons.
x=$(( $(control_field btn_menu x) - 100 ))
y=$(( $(control_field btn_menu y) + 20 ))
xdotool mousemove --sync "$x" "$y" click --repeat 2 --delay 80 1
wait_control btn_restore visible true || fail "a caption double click did not maximise"
width=$(xdotool getwindowgeometry "$(main_window)" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
[ "$width" -ge 1200 ] || fail "the maximised window is $width pixels wide"

# The dump shows the maximised layout before its places are used.
dump_wide() {
    local x y w h
    read -r x y w h < <(dump_query "$VEXOPRESS_LAYOUT_DUMP" host) && [ "${w:-0}" -ge 1200 ] &&
        [ "$(control_field btn_menu x)" -ge 1100 ]
}
wait_for dump_wide || fail "the layout dump does not show the maximised window"
x=$(( $(control_field btn_menu x) - 100 ))
y=$(( $(control_field btn_menu y) + 20 ))
xdotool mousemove --sync "$x" "$y" click --repeat 2 --delay 80 1
wait_control btn_max visible true || fail "a second double click did not restore"
echo "caption_double_click: ok"
