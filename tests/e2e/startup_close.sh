#!/bin/bash
# Without a display the program says so in one line and fails; with one, its window appears,
# a real click on a radio button checks it, and the close button ends it with status 0.
source "$(dirname "$0")/lib.sh"

errors=$(env -u DISPLAY "$VX_BIN" 2>&1 >/dev/null)
status=$?
[ "$status" -ne 0 ] || fail "started without a display"
[ "$(printf '%s\n' "$errors" | grep -c .)" -eq 1 ] || fail "expected one line, got: $errors"

start_app
control_is custom_folder checked false || fail "custom_folder starts checked"
click_control custom_folder
wait_for control_is custom_folder checked true || fail "the click did not check custom_folder"
control_is original_folder checked false || fail "original_folder stayed checked"

click_control btn_close
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status after the close button"
echo "startup_close: ok"
