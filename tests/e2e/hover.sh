#!/bin/bash
# Moving the pointer over a button repaints it in its hover look, and leaving restores it.
source "$(dirname "$0")/lib.sh"
start_app

xdotool mousemove --sync 1200 1000
snap_control_settled btn_addFile "$work/normal.png"
at=$(control_centre btn_addFile) || fail "btn_addFile is not on the screen"
# shellcheck disable=SC2086
xdotool mousemove --sync $at
changed() {
    snap_control btn_addFile "$work/hover.png"
    [ "$(pixels_differing "$work/normal.png" "$work/hover.png")" -gt 50 ]
}
wait_for changed || fail "hovering btn_addFile changed nothing"
xdotool mousemove --sync 1200 1000
restored() {
    snap_control btn_addFile "$work/after.png"
    [ "$(pixels_differing "$work/normal.png" "$work/after.png")" -eq 0 ]
}
wait_for restored || fail "leaving btn_addFile did not restore it"
echo "hover: ok"
