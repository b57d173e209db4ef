#!/bin/bash
# Paths on the command line: the window starts with two files and a folder in its list, in
# the order given, as a drop of them would add them; a later start with other files (relative
# paths, from another folder) hands them to the running window, which gains them, and ends
# with status 0 (its time is printed); a file:// URI works the same way.
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/pictures/folder" "$work/other"
# Names out of alphabetical order, so a list that sorts instead of keeping the given order shows.
convert -size 64x48 xc:'#3070c0' "$work/pictures/zebra.png" &&
    convert -size 40x30 xc:'#c07030' "$work/pictures/apple.jpg" &&
    convert -size 30x30 xc:'#30c070' "$work/pictures/folder/inner.png" &&
    convert -size 50x40 xc:'#c03070' "$work/other/late arrival.png" &&
    convert -size 20x20 xc:'#707070' "$work/other/by uri.png" &&
    convert -size 24x24 xc:'#7070c0' "$work/other/two"$'\n'"lines.png" || fail "cannot make the pictures"

# The rows of the list in screen order and the count label match the arguments.
list_shows() {
    python3 - "$VEXOPRESS_LAYOUT_DUMP" "$@" <<'PY'
import json, sys
expected_count, expected = sys.argv[2], sys.argv[3:]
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
    sys.exit(0 if count == [expected_count] and names == expected else 1)
sys.exit(1)
PY
}

# Relative paths, resolved against the folder the program is started from.
cd "$work/pictures" || fail "cannot enter the pictures folder"
"$VX_BIN" zebra.png folder ./apple.jpg >"$work/app.log" 2>&1 &
app_pid=$!
wait_for main_window || fail "the window titled Vexopress did not appear"
wait_for list_shows "(3个)" zebra.png inner.png apple.jpg ||
    fail "the list does not show (3个) with zebra.png, inner.png, apple.jpg"

# A later start from another folder hands its files over (relative paths, one name with a
# newline in it) and ends at once. Its time is reported, not judged: a loaded machine may
# take longer, and the wait for its end is bounded generously.
cd "$work/other" || fail "cannot enter the other folder"
started=$(date +%s%N)
timeout "$wait_limit" "$VX_BIN" "late arrival.png" "./two"$'\n'"lines.png" >"$work/second.log" 2>&1
status=$?
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
[ "$status" = 0 ] || fail "the second start ended with status $status: $(cat "$work/second.log")"
echo "command_line_files: the second start ended after $elapsed_ms ms"
[ ! -s "$work/second.log" ] || fail "the second start said: $(cat "$work/second.log")"
wait_for list_shows "(5个)" zebra.png inner.png apple.jpg "late arrival.png" "two"$'\n'"lines.png" ||
    fail "the running list did not gain late arrival.png and the name with a newline"

# A file:// URI, as a desktop entry may pass it.
timeout "$wait_limit" "$VX_BIN" "file://$work/other/by%20uri.png" >"$work/third.log" 2>&1 ||
    fail "the start with a URI failed: $(cat "$work/third.log")"
wait_for list_shows "(6个)" zebra.png inner.png apple.jpg "late arrival.png" "two"$'\n'"lines.png" "by uri.png" ||
    fail "the running list did not gain by uri.png"
[ "$(xdotool search --onlyvisible --name '^Vexopress$' | wc -l)" = 1 ] || fail "a second window appeared"
kill -0 "$app_pid" || fail "the first instance is gone"
echo "command_line_files: ok"
