#!/bin/bash
# Redraws docs/screenshot.png: the real window on a private X server with six pictures made
# here, given on the command line, the first one previewed.
#   tests/e2e/with-xvfb.sh bash docs/make_screenshot.sh build/bin/vexopress
set -eu
program=$(realpath "$1")
out=$(realpath "$(dirname "$0")")/screenshot.png
work=$(mktemp -d /tmp/vx-screenshot-XXXXXX)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/pictures" "$work/data" "$work/home" && mkdir -m 700 "$work/run"
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run" HOME="$work/home" \
    VEXOPRESS_UPDATE_CHECK=0
cd "$work/pictures"
convert -size 1600x1200 plasma:'#2a6fd6'-'#f2c14e' -blur 0x2 "harbour at dusk.jpg"
convert -size 1200x1600 gradient:'#0b486b'-'#f56217' -swirl 200 "lantern festival.jpg"
convert -size 1920x1080 plasma:'#56ab2f'-'#a8e063' "spring meadow.png"
convert -size 1024x768 radial-gradient:'#ffffff'-'#3a7bd5' "studio portrait.webp"
convert -size 1500x1000 plasma:'#c31432'-'#240b36' -blur 0x1 "night market.jpg"
convert -size 800x800 pattern:checkerboard -scale 800x800 -fill '#e96443' -colorize 40 \
    "poster draft.png"
"$program" ./*.jpg ./*.png ./*.webp >"$work/log" 2>&1 &
pid=$!
window=""
for _ in $(seq 1 100); do
    window=$(xdotool search --onlyvisible --name '^Vexopress$' | head -n1) && [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 6  # the thumbnails and sizes arrive from the probes
xdotool mousemove --window "$window" 180 241 click 1
sleep 1
xdotool mousemove 0 0
sleep 1
import -window "$window" "$work/raw.png"
# A palette of 256 colours keeps the file small.
convert "$work/raw.png" -strip -colors 256 "PNG8:$out"
echo "wrote $out"
