#!/bin/bash
# Without a display the program says so in one line and fails; with one, its window appears
# looking like the offscreen snapshot of the same window with the program's icon for the
# desktop, a real click on a radio button checks it, and the close button ends it with status 0.
source "$(dirname "$0")/lib.sh"

errors=$(env -u DISPLAY "$VX_BIN" 2>&1 >/dev/null)
status=$?
[ "$status" -ne 0 ] || fail "started without a display"
[ "$(printf '%s\n' "$errors" | grep -c .)" -eq 1 ] || fail "expected one line, got: $errors"

start_app

# The icons the desktop may show for the window: the logo at the usual sizes, read from the
# raw property (width, height, then width x height pixels for each).
icon_sizes() {
    xprop -len 4000000 -id "$(main_window)" -notype -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON |
        python3 -c '
import sys
text = sys.stdin.read().partition("=")[2]
values = [int(v) for v in text.replace(",", " ").split()]
sizes, at = [], 0
while at + 2 <= len(values):
    w, h = values[at], values[at + 1]
    sizes.append(f"{w}x{h}")
    at += 2 + w * h
print(" ".join(sizes) if at == len(values) else "malformed")'
}
expected_sizes="16x16 24x24 32x32 48x48 64x64 128x128 256x256"
[ "$(icon_sizes)" = "$expected_sizes" ] || fail "the window's icon sizes are '$(icon_sizes)'"

# The shadow border is left out: without a compositor it is drawn over whatever lies beneath.
xdotool mousemove --sync 0 0
eval "$(xdotool getwindowgeometry --shell "$(main_window)")"
# Taken once two pictures in a row agree: the window has painted everything it was asked to.
shot() { import -window root -crop "1000x650+$((X + 10))+$((Y + 10))" +repage "$1"; }
shot "$work/previous.png"
settled() {
    shot "$work/real.png" && [ "$(pixels_differing "$work/previous.png" "$work/real.png")" = 0 ] &&
        return 0
    cp "$work/real.png" "$work/previous.png"
    return 1
}
wait_for settled || fail "the window kept changing"
convert "$VX_SOURCE_DIR/tests/app/reference/main-window.png" -background white -flatten \
    -crop 1000x650+10+10 +repage "$work/offscreen.png"
[ -n "${VX_E2E_SHOTS:-}" ] && mkdir -p "$VX_E2E_SHOTS" && cp "$work/real.png" "$VX_E2E_SHOTS/e2e-main-window.png"
differing=$(compare -metric AE -fuzz 8% "$work/real.png" "$work/offscreen.png" null: 2>&1 | cut -d' ' -f1)
# At most 0.5 % of the 650,000 pixels may differ (font rasterisation by a shade).
[ "$differing" -le 3250 ] || fail "the real window differs from the offscreen snapshot in $differing pixels"

control_is custom_folder checked false || fail "custom_folder starts checked"
click_control custom_folder
wait_control custom_folder checked true || fail "the click did not check custom_folder"
control_is original_folder checked false || fail "original_folder stayed checked"

click_control btn_close
await_exit
status=$exit_status
[ "$status" = 0 ] || fail "exit status $status after the close button"
echo "startup_close: ok"
