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
xdotool key --clearmodifiers ctrl+l
sleep 0.3
xdotool type --delay 20 "$work/pictures/sample.png"
# The entry completes names as they are typed; Enter is pressed once that has settled, and
# again if the first one only closed the completion list.
closed() { ! chooser; }
for attempt in 1 2 3; do
    sleep 1
    xdotool key Return
    wait_for closed && break
done
closed || fail "the chooser did not close"

one_picture() {
    python3 - "$VEXOPRESS_LAYOUT_DUMP" <<'PY'
import json, sys
hosts = json.load(open(sys.argv[1]))
texts = [c["text"] for h in hosts if h["title"] == "Vexopress" for c in h["controls"]]
sys.exit(0 if "(1个)" in texts and "sample.png" in texts else 1)
PY
}
wait_for one_picture || fail "the chosen picture did not join the list"
echo "file_dialog: ok"
