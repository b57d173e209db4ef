#!/bin/bash
# Killed outright (kill -9) in the middle of a batch that overwrites its sources ("覆盖源文件"),
# the program loses nothing: once it has started again every source is byte for byte what it
# was or wholly replaced by a sound JPEG of the same size, no temporary file of ours is left
# beside them, the killed run's workers are gone and ImageMagick's folder holds only our
# policy.
source "$(dirname "$0")/lib.sh"
pictures="$work/pictures"
magick="$XDG_DATA_HOME/Vexopress/temp/magick"
count=12
mkdir -p "$pictures" "$work/originals"
# Large and small pictures by turns, with noise to keep each encode busy: the workers finish
# the small ones first, whose outputs then wait, staged beside them, for the large one before.
# One of each is made and copied: making each costs minutes on a loaded machine.
convert -size 1600x1200 gradient:'#3070c0-#c07030' -attenuate 0.4 +noise Gaussian \
    "$work/large.png" && convert -size 200x150 gradient:'#3070c0-#c07030' -attenuate 0.4 \
    +noise Gaussian "$work/small.png" || fail "cannot make the pictures"
for i in $(seq 1 "$count"); do
    if [ $((i % 2)) = 1 ]; then cp "$work/large.png" "$pictures/photo$i.png"; else
        cp "$work/small.png" "$pictures/photo$i.png"; fi || fail "cannot copy a picture"
done
cp "$pictures"/*.png "$work/originals/"
# Older than every picture the batch writes.
touch -d '-1 minute' "$pictures"/*.png
touch "$work/marker"

# Our temporary files: ".<name>.XXXXXX" beside their target.
temporary_files() { compgen -G "$pictures/.photo*.png.??????"; }

# The folder on the command line fills the list.
"$VX_BIN" "$pictures" >"$work/app.log" 2>&1 &
app_pid=$!
wait_for main_window || fail "the window titled Vexopress did not appear"
wait_control text_imgNum text "(${count}个)" || fail "the list did not show the $count pictures"

# Overwrite mode: no renaming; the start asks, and "覆盖源文件" answers.
click_control auto_rename
wait_control auto_rename checked false || fail "auto_rename did not turn off"
click_control btn_start
# The dump shows the question as soon as the program has asked for its window; it takes the
# click once the X server shows that window where the dump says.
prompt_on_screen() {
    local px py pw ph id
    read -r px py pw ph < <(dump_query --host LAYOUT:XML_TIP "$VEXOPRESS_LAYOUT_DUMP" host) &&
        [ -n "$ph" ] || return 1
    for id in $(xdotool search --onlyvisible --pid "$app_pid"); do
        xdotool getwindowgeometry "$id" | tr '\n' ' ' |
            grep -q "Position: $px,$py .*Geometry: ${pw}x$ph" && return 0
    done
    return 1
}
wait_for prompt_on_screen || fail "the overwrite question did not come up"
read -r x y w h < <(dump_query --host LAYOUT:XML_TIP "$VEXOPRESS_LAYOUT_DUMP" rect btn_dir_ok) &&
    [ -n "$h" ] || fail "the overwrite question has no 覆盖源文件 button"
xdotool mousemove --sync "$((x + w / 2))" "$((y + h / 2))" click 1
prompt_gone() { ! dump_query --host LAYOUT:XML_TIP "$VEXOPRESS_LAYOUT_DUMP" host; }
wait_for prompt_gone || fail "the click on 覆盖源文件 did not answer the question"

# The kill comes once a source has been replaced while a later output waits staged beside
# its source. Each look is made of shell tests (no new process); when one holds, the program
# is stopped, so that what the kill finds is what was looked at.
first_replaced() {
    local file
    for file in "$pictures"/photo*.png; do
        [ "$file" -nt "$work/marker" ] && return 0
    done
    return 1
}
the_moment() { first_replaced && temporary_files >/dev/null; }
deadline=$((SECONDS + wait_limit))
while true; do
    if the_moment; then
        kill -STOP "$app_pid"
        the_moment && break
        kill -CONT "$app_pid"
    fi
    [ "$SECONDS" -ge "$deadline" ] && fail "no moment with a replaced source and a staged output came"
    sleep 0.01
done
workers=$(pgrep -P "$app_pid" | tr '\n' ' ')
kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null
app_pid=""
leftovers=$(temporary_files | wc -l)
[ "$leftovers" -ge 1 ] || fail "the kill left no staged output behind"
workers_ended() {
    local pid
    for pid in $workers; do
        [ -e "/proc/$pid" ] && [ "$(process_state "/proc/$pid/stat")" != Z ] && return 1
    done
    return 0
}
wait_for workers_ended || fail "workers of the killed program still run: $workers"

# The next start cleans up as it starts.
start_app
replaced=0
intact=0
for original in "$work/originals"/*.png; do
    name=$(basename "$original")
    file="$pictures/$name"
    if cmp -s "$original" "$file"; then
        intact=$((intact + 1))
        continue
    fi
    replaced=$((replaced + 1))
    # Decoded whole: a cut or damaged JPEG fails here.
    [ "$(convert -regard-warnings "$file" -format '%m %wx%h' info: 2>/dev/null)" = \
        "JPEG $(identify -format '%wx%h' "$original")" ] ||
        fail "source $name is neither intact nor a whole JPEG of its picture"
done
stray=$(cd "$pictures" && ls -A | grep -v -E '^photo[0-9]+\.png$')
[ -z "$stray" ] || fail "left beside the sources after the next start: $stray"
[ "$replaced" -ge 1 ] || fail "no source was replaced before the kill"
[ "$intact" -ge 1 ] || fail "the kill came after the last image ($replaced of $count replaced)"
[ "$(ls -A "$magick")" = policy.xml ] ||
    fail "ImageMagick's folder holds after the next start: $(ls -A "$magick")"
[ ! -e "$XDG_DATA_HOME/Vexopress/temporary-files.journal" ] || fail "the journal is still there"
click_control btn_close
await_exit
[ "$exit_status" = 0 ] || fail "exit status $exit_status after the close button"
echo "kill_mid_batch: ok ($replaced of $count replaced before the kill, $leftovers temporary" \
    "file(s) left by it, removed by the next start)"
