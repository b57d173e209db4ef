#!/bin/bash
# Runs a command on its own X server: a fresh Xvfb on a free display number, with the openbox
# window manager when it is installed, and with --compositor also the xcompmgr compositor
# (VX_COMPOSITED=1 is then set for the command). Everything started here is stopped on exit.
#   with-xvfb.sh [--no-wm] [--compositor] COMMAND [ARGS...]
set -u
use_wm=1
use_compositor=0
while true; do
    case "${1:-}" in
        --no-wm) use_wm=0; shift ;;
        --compositor) use_compositor=1; shift ;;
        *) break ;;
    esac
done

xvfb_pid=""
wm_pid=""
compositor_pid=""
cleanup() {
    [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null && wait "$compositor_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number itself and writes it to the given descriptor once it
# takes clients; a loaded machine may need a while.
display_file=$(mktemp)
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$display_file" 2>/dev/null &
xvfb_pid=$!
deadline=$((SECONDS + ${VX_E2E_WAIT:-120}))
until [ -s "$display_file" ] || [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; do
    sleep 0.1
done
display_number=$(head -n1 "$display_file")
rm -f "$display_file"
if [ -z "$display_number" ]; then
    echo "with-xvfb: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$display_number"
# The scripts find windows by their Chinese titles, and xdotool reads a title through the
# locale: without a UTF-8 one (an environment with no LANG), no title matches.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *UTF-8* | *utf8* | *UTF8* | *utf-8*) ;;
    *) export LC_ALL=C.UTF-8 ;;
esac
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GDK_BACKEND=x11
unset WAYLAND_DISPLAY

if [ "$use_wm" = 1 ] && command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm_pid=$!
    # Wait until the window manager owns the screen.
    deadline=$((SECONDS + ${VX_E2E_WAIT:-120}))
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" ||
        [ "$SECONDS" -ge "$deadline" ]; do
        sleep 0.1
    done
fi

if [ "$use_compositor" = 1 ]; then
    if ! command -v xcompmgr >/dev/null; then
        echo "with-xvfb: xcompmgr is not installed" >&2
        exit 1
    fi
    xcompmgr >/dev/null 2>&1 &
    compositor_pid=$!
    # xcompmgr names the window that holds the screen's compositing selection after itself.
    deadline=$((SECONDS + ${VX_E2E_WAIT:-120}))
    until xwininfo -root -tree 2>/dev/null | grep -q '"xcompmgr"' ||
        [ "$SECONDS" -ge "$deadline" ]; do
        sleep 0.1
    done
    export VX_COMPOSITED=1
fi

"$@"
