#!/bin/bash
# A second start while the first instance is stopped (hung) waits for its answer a bounded
# time, then says so in one line on standard error and in a message box, and ends with 1;
# once the first instance runs again, a second start is answered as usual.
source "$(dirname "$0")/lib.sh"
start_app
resume_first() { [ -n "$app_pid" ] && kill -CONT "$app_pid" 2>/dev/null; cleanup; }
trap resume_first EXIT

kill -STOP "$app_pid" || fail "cannot stop the first instance"
# A stop takes effect thread by thread, a moment after kill returns.
all_stopped() {
    local task
    for task in /proc/"$app_pid"/task/*/stat; do
        [ "$(process_state "$task")" = T ] || return 1
    done
}
wait_for all_stopped || fail "the first instance did not stop"
"$VX_BIN" >"$work/second.out" 2>"$work/second.err" &
second_pid=$!
message_box() { xdotool search --onlyvisible --name '^提示$' | head -n1 | grep .; }
wait_for message_box || fail "the second start showed no message box"
[ "$(xdotool search --onlyvisible --name '^Vexopress$' | wc -l)" -eq 1 ] ||
    fail "the second start opened a main window of its own"
xdotool windowactivate --sync "$(message_box)" 2>/dev/null || true
xdotool key --clearmodifiers Return
box_closed() { ! message_box; }
wait_for box_closed || fail "the message box did not close on Return"
second_ended() { ! kill -0 "$second_pid" 2>/dev/null; }
wait_for second_ended || fail "the second start did not end after its message box"
wait "$second_pid"
status=$?
[ "$status" = 1 ] || fail "the second start ended with status $status, expected 1"
errors=$(cat "$work/second.err")
[ "$(printf '%s\n' "$errors" | grep -c .)" -eq 1 ] || fail "expected one line, got: $errors"
case "$errors" in
    *"did not answer"*) ;;
    *) fail "the line does not say what happened: $errors" ;;
esac

kill -CONT "$app_pid" || fail "cannot resume the first instance"
timeout 20 "$VX_BIN" >"$work/third.log" 2>&1
status=$?
[ "$status" = 0 ] || fail "a second start against the resumed instance ended with $status"
kill -0 "$app_pid" || fail "the first instance is gone"
kill -TERM "$app_pid"
await_exit
[ "$exit_status" = 0 ] || fail "the first instance ended with status $exit_status"
echo "hung_first: ok"
