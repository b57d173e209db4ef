#!/bin/bash
# The installed program, started through bin/vexopress from a folder of its own, finds its
# private files, shows its window with the program's icon and the window class the desktop
# entry names, keeps its data in the user's folders, and closes with status 0.
#   installed_start.sh BUILD_DIR DESKTOP_FILE   (under with-xvfb.sh; VX_BINDIR set)
build=$1
entry=$2
VX_BIN=unset-yet
source "$(dirname "$0")/../e2e/lib.sh"

DESTDIR="$work/root" cmake --install "$build" --prefix /opt/vx >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/install.log")"
VX_BIN="$work/root/opt/vx/$VX_BINDIR/vexopress"
mkdir -p "$work/elsewhere" && cd "$work/elsewhere" || fail "cannot enter a folder of its own"

start_app
window=$(main_window)
[ "$(readlink "/proc/$app_pid/exe")" = "$(readlink -f "$VX_BIN")" ] ||
    fail "the running program is $(readlink "/proc/$app_pid/exe"), not the installed one"
wm_class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\(.*\)", "\(.*\)"/\2/p')
[ "StartupWMClass=$wm_class" = "$(grep '^StartupWMClass=' "$entry")" ] ||
    fail "the window's class '$wm_class' is not the desktop entry's $(grep '^StartupWMClass=' "$entry")"
# grep reads everything: with pipefail, an early exit would fail xprop with SIGPIPE.
has_icon() { xprop -id "$window" _NET_WM_ICON | grep 'Icon (' >/dev/null; }
wait_for has_icon || fail "the window has no icon: $(xprop -id "$window" _NET_WM_ICON | head -c 200)"
[ -d "$XDG_DATA_HOME/Vexopress/temp" ] || fail "no data folder under XDG_DATA_HOME"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the program wrote into the current folder"

click_control btn_close
await_exit
status=$exit_status
[ "$status" = 0 ] || fail "exit status $status after the close button"
echo "installed_start: ok"
