#!/bin/bash
# Minimised by its button, the window comes back when the program is started again; the
# second start ends at once with status 0.
source "$(dirname "$0")/lib.sh"
start_app
first=$(main_window)

click_control btn_min
hidden() { ! main_window; }
wait_for hidden || fail "the minimise button left the window on the screen"

timeout "$wait_limit" "$VX_BIN" >"$work/second.log" 2>&1
status=$?
[ "$status" = 0 ] || fail "the second start ended with status $status"
wait_for main_window || fail "the second start did not restore the window"
[ "$(main_window)" = "$first" ] || fail "a second window appeared"
kill -0 "$app_pid" || fail "the first instance is gone"
echo "second_start: ok"
