#!/bin/bash
# The update offer on the real window, with the HTTPS stand-in as the update service and a
# recording updater beside a copy of the program (settings in its config.ini): accepting the
# start-up offer starts the updater with the two arguments and ends with status 0 before any
# main window exists (also when the updater is missing); declining shows the main window with "btn_update"; with the service
# unreachable there is no offer, no "btn_update", and "检查更新" answers with the message box.
source "$(dirname "$0")/lib.sh"
unset VEXOPRESS_UPDATE_CHECK  # config.ini decides

# A copy of the program in a folder of its own, with a recording updater beside it.
appdir="$work/app"
mkdir -p "$appdir"
cp "$VX_BIN" "$(dirname "$VX_BIN")"/*.so "$appdir/"
VX_BIN="$appdir/vexopress"
cat >"$appdir/vexopress-updater" <<'SH'
#!/bin/sh
# Records how it was started.
{ echo "$#"; printf '%s\n' "$@"; } >"$(dirname "$0")/updater-args.tmp"
mv "$(dirname "$0")/updater-args.tmp" "$(dirname "$0")/updater-args"
SH
chmod +x "$appdir/vexopress-updater"

# The stand-in ends when this script does: its input is a pipe only we hold open. Its own
# limit only bounds a stand-in left behind, so it is the test's limit (1500 s): on a loaded
# machine the script's five starts of the program take minutes.
standin="$work/standin"
mkdir -p "$standin"
mkfifo "$work/standin.in"
python3 "$VX_SOURCE_DIR/tests/update/https_standin.py" --dir "$standin" --lifetime 1500 \
    <"$work/standin.in" >"$work/standin.out" 2>"$work/standin.err" &
exec 7>"$work/standin.in"
for _ in $(seq 1 600); do
    [ -s "$work/standin.out" ] && break
    sleep 0.1
done
[ -s "$work/standin.out" ] || fail "the stand-in did not start: $(cat "$work/standin.err")"
standin_value() {
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' \
        "$work/standin.out" "$1"
}
port=$(standin_value port)
ca_file=$(standin_value ca_file)
cat >"$standin/replies/newer" <<'JSON'
{"errno":"1000","res":{"OlVersion":"321","UpdateMemo":"修复崩溃,更快","LoadUrl":"qq:12345"}}
JSON

use_service() {
    cat >"$appdir/config.ini" <<INI
[App]
pid = 7
sid=abc
service_url=$1
ca_file=$ca_file
INI
}

# One field of a named control in any visible host window with the given layout.
host_field() {
    python3 - "$VEXOPRESS_LAYOUT_DUMP" "$1" "$2" "$3" <<'PY'
import json, sys
path, layout, name, field = sys.argv[1:5]
with open(path) as f:
    hosts = json.load(f)
for host in hosts:
    if not host["visible"] or (layout != "*" and host["layout"] != layout):
        continue
    for control in host["controls"]:
        if control["name"] == name and control["visible"] and control["w"] > 0:
            value = control[field]
            print(str(value).lower() if isinstance(value, bool) else value)
            sys.exit(0)
sys.exit(1)
PY
}

# Whether a host window with the layout is open.
host_open() {
    python3 - "$VEXOPRESS_LAYOUT_DUMP" "$1" <<'PY'
import json, sys
with open(sys.argv[1]) as f:
    sys.exit(0 if any(h["layout"] == sys.argv[2] for h in json.load(f)) else 1)
PY
}

click_in_host() {
    local x y w h
    x=$(host_field "$1" "$2" x) && y=$(host_field "$1" "$2" y) && w=$(host_field "$1" "$2" w) &&
        h=$(host_field "$1" "$2" h) || fail "control $2 is not on the screen"
    xdotool mousemove --sync $((x + w / 2)) $((y + h / 2)) click 1
}

start_with_offer() {
    rm -f "$VEXOPRESS_LAYOUT_DUMP" "$appdir/updater-args"
    "$VX_BIN" >"$work/app.log" 2>&1 &
    app_pid=$!
    wait_for host_field LAYOUT:XML_TIP btn_dir_ok x || fail "no update offer appeared"
}

# 1. Accepting the offer at start-up.
use_service "https://127.0.0.1:$port/reply/newer/"
start_with_offer
[ "$(host_field LAYOUT:XML_TIP pro_text text)" = "发现新版本，是否立即升级到最新版本?" ] ||
    fail "the offer's message is wrong"
[ "$(host_field LAYOUT:XML_TIP flush_str1 text)" = "$(printf '修复崩溃  \n更快')" ] ||
    fail "the offer does not show the release notes: $(host_field LAYOUT:XML_TIP flush_str1 text)"
[ "$(host_field LAYOUT:XML_TIP btn_dir_ok text)" = "下载更新" ] || fail "the OK button is wrong"
host_open LAYOUT:XML_MAINWND && fail "the main window exists while the offer is up"
click_in_host LAYOUT:XML_TIP btn_dir_ok
await_exit
status=$exit_status
[ "$status" = 0 ] || fail "exit status $status after accepting the update"
host_open LAYOUT:XML_MAINWND && fail "a main window was created after accepting"
wait_for test -s "$appdir/updater-args" || fail "the updater was not started"
[ "$(cat "$appdir/updater-args")" = "$(printf '2\n320\n7320abc')" ] ||
    fail "the updater's arguments are wrong: $(cat "$appdir/updater-args")"
grep -q "^/reply/newer/Index/UserLogin/DoLoadInfo?install=.*&version_information=7320abc&" \
    "$standin/requests.log" || fail "the service was not asked as expected"

# 1b. Accepting without an updater: nothing to report, the program ends all the same.
mv "$appdir/vexopress-updater" "$work/updater.away"
start_with_offer
click_in_host LAYOUT:XML_TIP btn_dir_ok
await_exit
status=$exit_status
[ "$status" = 0 ] || fail "exit status $status after accepting without an updater"
mv "$work/updater.away" "$appdir/vexopress-updater"

# 2. Declining it: the main window with its update button.
start_with_offer
click_in_host LAYOUT:XML_TIP btn_dir_cancel
wait_for main_window || fail "no main window after declining"
wait_for control_field btn_update w || fail "btn_update is not shown"
click_control btn_close
await_exit
status=$exit_status
[ "$status" = 0 ] || fail "exit status $status after the close button"
[ -e "$appdir/updater-args" ] && fail "declining started the updater"

# 3. The service unreachable: a loopback port nobody listens on.
closed=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
use_service "https://127.0.0.1:$closed/"
rm -f "$VEXOPRESS_LAYOUT_DUMP"
start_app
host_open LAYOUT:XML_TIP && fail "an offer appeared without a service"
control_field btn_update w >/dev/null && fail "btn_update is shown without a newer version"
click_control btn_menu
wait_for host_field '*' menu_item_4 x || fail "the menu did not open"
click_in_host '*' menu_item_4
message_box() { xdotool search --onlyvisible --name '^提示$' | head -n1 | grep .; }
wait_for message_box || fail "检查更新 showed no message box"
xdotool windowactivate --sync "$(message_box)" key --clearmodifiers Return
hidden() { ! message_box; }
wait_for hidden || fail "the message box did not close"
[ -e "$appdir/updater-args" ] && fail "the updater was started without an update"
click_control btn_close
await_exit
status=$exit_status
[ "$status" = 0 ] || fail "exit status $status after the close button"
echo "update_offer: ok"
