#!/bin/bash
# The add-files button opens the native file chooser; a user types a path and Enter, and the
# picture joins the list.
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/pictures"
convert -size 64x48 xc:'#3070c0' "$work/pictures/sample.png" || fail "cannot make a picture"
start_app
control_is text_imgNum text "(0个)" 2>/dev/null || true

click_control btn_addFile
chooser() { xdotool search --onlyvisible --name '^打开$' | head -n1 | grep .; }
wait_for chooser || fail "no file chooser titled 打开"
xdotool windowactivate --sync "$(chooser)" 2>/dev/null || true
# The chooser handles keys in the order they come: ctrl+l opens its location entry before the
# path's first character arrives.
xdotool key --clearmodifiers ctrl+l
xdotool type --delay 20 "$work/pictures/sample.png"
# The entry completes names as they are typed; a Return that only accepted a completion is
# followed by another one.
closed() { ! chooser; }
deadline=$((SECONDS + wait_limit))
until closed || [ "$SECONDS" -ge "$deadline" ]; do
    xdotool key Return
    wait_for -t 3 closed && break
done
closed || fail "the chooser did not close"

one_picture() {
    dump_query "$VEXOPRESS_LAYOUT_DUMP" has-text "(1个)" &&
        dump_query "$VEXOPRESS_LAYOUT_DUMP" has-text sample.png
}
wait_for one_picture || fail "the chosen picture did not join the list"
echo "file_dialog: ok"
