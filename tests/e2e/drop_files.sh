#!/bin/bash
# Two pictures dragged from another program onto the home page's drop area join the list in
# the order they were dropped, and the list page shows them with their count.
source "$(dirname "$0")/lib.sh"
: "${VX_DRAG_SOURCE:?VX_DRAG_SOURCE must name the drag source program}"
mkdir -p "$work/pictures"
# Names out of alphabetical order, so a list that sorts instead of keeping the drop order shows.
convert -size 64x48 xc:'#3070c0' "$work/pictures/zebra.png" || fail "cannot make a picture"
convert -size 40x30 xc:'#c07030' "$work/pictures/apple.jpg" || fail "cannot make a picture"
start_app
wait_for control_field imgcanvas_target3 w || fail "no drop area imgcanvas_target3 on the home page"
read -r drop_x drop_y < <(control_centre imgcanvas_target3) || fail "the drop area has no place"

drag_pid=""
stop_source() { [ -n "$drag_pid" ] && kill "$drag_pid" 2>/dev/null; cleanup; }
trap stop_source EXIT
"$VX_DRAG_SOURCE" "$work/pictures/zebra.png" "$work/pictures/apple.jpg" \
    >"$work/source.log" 2>&1 &
drag_pid=$!
source_window() { xdotool search --onlyvisible --name '^vx-drag-source$' | head -n1 | grep .; }
wait_for source_window || fail "the drag source window did not appear"
geometry=$(xdotool getwindowgeometry --shell "$(source_window)")
eval "$geometry"
from_x=$((X + WIDTH / 2))
from_y=$((Y + HEIGHT / 2))

# Press on the source, then move in 16 px steps (past GTK's 8 px drag threshold) to the centre
# of the drop area; a few last moves inside it let the two sides agree on the drop.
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

# The source quits when the drag ends; it says whether a target took the file list.
source_ended() { ! kill -0 "$drag_pid" 2>/dev/null; }
wait_for source_ended || fail "the drag did not end"
wait "$drag_pid"
status=$?
drag_pid=""
[ "$status" = 0 ] || fail "the program did not take the dropped files (source said $status)"

# Rows of the list in screen order: the file name in each visible item window.
list_shows_drop() {
    python3 - "$VEXOPRESS_LAYOUT_DUMP" <<'PY'
import json, sys
hosts = json.load(open(sys.argv[1]))
for host in hosts:
    if host["title"] != "Vexopress" or not host["visible"]:
        continue
    controls = host["controls"]
    count = [c["text"] for c in controls if c["name"] == "text_imgNum" and c["visible"]]
    rows, in_item = [], False
    for c in controls:
        if c["name"] == "list_item":
            in_item = c["visible"] and c["w"] > 0
        elif c["name"] == "filename" and in_item and c["visible"]:
            rows.append((c["y"], c["text"]))
            in_item = False
    names = [text for _, text in sorted(rows)]
    sys.exit(0 if count == ["(2个)"] and names == ["zebra.png", "apple.jpg"] else 1)
sys.exit(1)
PY
}
wait_for list_shows_drop || fail "the list page does not show (2个) with zebra.png, apple.jpg"
echo "drop_files: ok"
