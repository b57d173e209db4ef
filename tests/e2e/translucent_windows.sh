#!/bin/bash
# What the user sees of the translucent windows and of the list, with or without a compositor
# (with-xvfb.sh --compositor sets VX_COMPOSITED=1):
# - a long file name cut with "..." keeps a margin inside its cell; a wide thumbnail lies
#   inside its tile's frame;
# - the prompt dialog shows its caption logo; without a compositor its soft shadow is cut
#   away instead of being drawn over white;
# - the progress dialog lets the masked main window show around its dark box instead of
#   covering it with a white sheet;
# - a native message box carries the program's icon.
# Screenshots of each step are kept in VX_E2E_SHOTS.
source "$(dirname "$0")/lib.sh"
mode=$([ "${VX_COMPOSITED:-0}" = 1 ] && echo composited || echo plain)
shots=${VX_E2E_SHOTS:-$work/shots}
mkdir -p "$shots"
shot() { import -window root "$shots/translucent-$mode-$1.png"; }

# Brightest grey level (0..255) of a screen area.
brightest() {
    import -window root -crop "$3x$4+$1+$2" +repage -colorspace Gray \
        -format '%[fx:int(255*maxima)]' info:
}
# Darkest grey level (0..255) of a screen area.
darkest() {
    import -window root -crop "$3x$4+$1+$2" +repage -colorspace Gray \
        -format '%[fx:int(255*minima)]' info:
}

# The batch opens its output folder at the end; a stand-in records that instead.
mkdir -p "$work/bin" "$work/pictures"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$1" >>"$work/opened"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

# A wide picture (a red band, so any red on the tile's frame shows), a name far too long for
# its cell, and large pictures that keep the batch busy while the progress dialog is looked at.
wide="$work/pictures/wide.png"
long="$work/pictures/a-very-long-file-name-that-cannot-fit-into-its-cell-of-the-list-$(printf 'x%.0s' {1..40}).png"
convert -size 400x100 xc:'#ff0000' "$wide" || fail "cannot make a picture"
convert -size 64x48 xc:'#3070c0' "$long" || fail "cannot make a picture"
# Grain gives the encoder work to do: a smooth gradient re-encodes in no time at all.
convert -size 4000x3000 gradient:'#203040-#e0d0c0' -attenuate 0.4 +noise Gaussian -quality 95 \
    "$work/pictures/big0.jpg" || fail "cannot make a picture"
pictures=("$wide" "$long")
for i in 0 1 2 3 4 5; do
    [ "$i" = 0 ] || cp "$work/pictures/big0.jpg" "$work/pictures/big$i.jpg"
    pictures+=("$work/pictures/big$i.jpg")
done

start_app
dump_query --wait "$wait_limit" "$VEXOPRESS_LAYOUT_DUMP" get imgcanvas_target3 w >/dev/null ||
    fail "no drop area on the home page"
drop_files_on imgcanvas_target3 "${pictures[@]}"
wait_control text_imgNum text "(8个)" || fail "the pictures did not join the list"
# Delete cells are enabled once the last picture has been probed.
wait_control btn_remove enabled true || fail "the probes did not end"
xdotool mousemove --sync 0 0

# The long name's cell: its first columns show the row's background only.
[ "$(dump_query "$VEXOPRESS_LAYOUT_DUMP" column filename list_item | sed -n 2p)" = "$(basename "$long")" ] ||
    fail "the long name is not the second row"
# The header's title is named filename too: the long name's cell is the third from the top.
read -r x y w h < <(dump_query "$VEXOPRESS_LAYOUT_DUMP" rect filename 3) || fail "no file name cell"
margin=$(darkest "$x" "$y" 4 "$h")
shot list
[ "$margin" -ge 200 ] || fail "the cut file name touches the left edge of its cell (grey $margin)"

# The tiles: the wide thumbnail stays inside the tile's frame.
click_control btn_tab_change
wait_for dump_query "$VEXOPRESS_LAYOUT_DUMP" rect img_tv_thumb || fail "no tiles"
read -r x y w h < <(dump_query "$VEXOPRESS_LAYOUT_DUMP" rect img_tv_thumb)
frame_left() {
    # The frame's left edge, half-way down: grey, not the picture's red.
    local pixel
    pixel=$(import -window root -crop "1x1+$x+$((y + h / 2))" +repage -format '%[fx:int(255*r)] %[fx:int(255*g)]' info:)
    [ "${pixel% *}" -lt 250 ] || [ "${pixel#* }" -gt 100 ]
}
wait_for frame_left || { shot tiles; fail "the wide thumbnail covers its tile's frame"; }
shot tiles

# The prompt: unchecked auto-rename makes the outputs overwrite their sources.
click_control auto_rename
wait_control auto_rename checked false || fail "auto_rename stayed checked"
click_control btn_start
# The prompt is 320 x 220 once it is on the screen.
prompt_shown() {
    read -r px py pw ph < <(dump_query --host LAYOUT:XML_TIP "$VEXOPRESS_LAYOUT_DUMP" host) &&
        [ "$pw $ph" = "320 220" ]
}
px=0 py=0 pw=0 ph=0
wait_for prompt_shown || fail "no prompt dialog of 320 x 220 (${pw}x${ph})"
read -r bx by bw bh < <(dump_query --host LAYOUT:XML_TIP "$VEXOPRESS_LAYOUT_DUMP" rect btn_dir_cancel)
xdotool mousemove --sync 0 0
# The caption logo: 22 x 22 at 8,4 of the inner panel (5 px inside the shadow).
logo_drawn() { [ "$(darkest $((px + 13)) $((py + 9)) 22 22)" -lt 160 ]; }
wait_for logo_drawn || { shot prompt; fail "the prompt's caption logo is not drawn"; }
shot prompt
if [ "$mode" = plain ]; then
    # No compositor: the window is cut to its panel, the shadow ring is not drawn at all.
    panel_shape() {
        local id
        for id in $(xdotool search --onlyvisible --pid "$app_pid"); do
            [ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')" = "${pw}x${ph}" ] ||
                continue
            xwininfo -id "$id" -shape | grep -q "Window shape extents: *$((pw - 10))x$((ph - 10))+5+5" &&
                return 0
        done
        return 1
    }
    panel_shape || fail "the prompt is not cut to its $((pw - 10))x$((ph - 10)) panel: $(for id in $(xdotool search --onlyvisible --pid "$app_pid"); do xwininfo -id $id -shape | grep -E "Width|Height|shape"; done)"
fi
xdotool mousemove --sync $((bx + bw / 2)) $((by + bh / 2)) click 1  # 重命名保存: rename

# The progress dialog over the masked main window.
read -r lx ly lw lh < <(dump_query --wait "$wait_limit" --host LAYOUT:XML_LOADING "$VEXOPRESS_LAYOUT_DUMP" host) ||
    fail "the progress dialog did not appear"
# A band across its top, well clear of the dark box in its middle: the main window shows
# through, darkened by its mask, so nothing there is white; the box itself is dark. Looked at
# until the dialog has been drawn, while it is still up.
band=255 box=255
progress_drawn() {
    band=$(brightest $((lx + 10)) $((ly + 10)) $((lw - 20)) 150)
    box=$(darkest $((lx + lw / 2 - 150)) $((ly + lh / 2 - 90)) 300 20)
    [ "$band" -le 180 ] && [ "$box" -le 80 ]
}
wait_for progress_drawn
shot progress
dump_query --host LAYOUT:XML_LOADING "$VEXOPRESS_LAYOUT_DUMP" host >/dev/null ||
    fail "the batch ended before the progress dialog was looked at"
[ "$band" -le 180 ] || fail "the progress dialog covers the main window (grey $band around its box)"
[ "$box" -le 80 ] || fail "the progress dialog's dark box is missing (grey $box)"

# The batch ends: the output folder opens and the dialog goes.
opened() { [ -s "$work/opened" ]; }
wait_for opened || fail "the output folder was not opened"
loading_gone() { ! dump_query --host LAYOUT:XML_LOADING "$VEXOPRESS_LAYOUT_DUMP" host; }
wait_for loading_gone || fail "the progress dialog stayed"
# A native message box carries the program's icon, not the window manager's empty one.
wait_control btn_thumb_close enabled true || fail "the tiles' close buttons stayed disabled"
click_control btn_thumb_close
message_box() { xdotool search --onlyvisible --name '^提示$' | head -n1 | grep .; }
wait_for message_box || fail "no message box titled 提示"
# An empty property reads "_NET_WM_ICON(CARDINAL) = ": only an "Icon (W x H)" is an icon.
# (grep reads everything: with pipefail, an early exit would fail xprop with SIGPIPE.)
xprop -id "$(message_box)" _NET_WM_ICON | grep 'Icon (' >/dev/null ||
    fail "the message box has no icon: $(xprop -id "$(message_box)" _NET_WM_ICON | head -c 300)"
shot message-box
xdotool windowactivate --sync "$(message_box)" 2>/dev/null
xdotool key Escape
box_gone() { ! message_box; }
wait_for box_gone || fail "Escape did not close the message box"

click_control btn_close
await_exit
[ "$exit_status" = 0 ] || fail "exit status $exit_status after the close button"
echo "translucent_windows ($mode): ok"
