#!/bin/bash
# Two pictures dragged from another program onto the home page's drop area join the list in
# the order they were dropped, and the list page shows them with their count.
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/pictures"
# Names out of alphabetical order, so a list that sorts instead of keeping the drop order shows.
convert -size 64x48 xc:'#3070c0' "$work/pictures/zebra.png" || fail "cannot make a picture"
convert -size 40x30 xc:'#c07030' "$work/pictures/apple.jpg" || fail "cannot make a picture"
start_app
dump_query --wait "$wait_limit" "$VEXOPRESS_LAYOUT_DUMP" get imgcanvas_target3 w >/dev/null ||
    fail "no drop area imgcanvas_target3 on the home page"
drop_files_on imgcanvas_target3 "$work/pictures/zebra.png" "$work/pictures/apple.jpg"

# Rows of the list in screen order: the file name in each visible item window.
list_shows_drop() {
    control_is text_imgNum text "(2个)" &&
        [ "$(dump_query "$VEXOPRESS_LAYOUT_DUMP" column filename list_item | tr '\n' ' ')" = "zebra.png apple.jpg " ]
}
wait_for list_shows_drop || fail "the list page does not show (2个) with zebra.png, apple.jpg"
echo "drop_files: ok"
