#!/bin/bash
# The icon theme's pictures have their sizes, and the largest is the very picture the window
# shows as its own icon (the embedded ICON_LOGO).
#   app_icons.sh ICON_DIR WINDOW_ICON_PNG
set -uo pipefail
icons=$1
window_icon=$2
fail() {
    echo "FAIL (app_icons): $*" >&2
    exit 1
}
for size in 16 24 32 48 64 128 256; do
    file="$icons/${size}x$size/apps/vexopress.png"
    [ -f "$file" ] || fail "missing $file"
    [ "$(identify -format '%m %wx%h' "$file")" = "PNG ${size}x$size" ] ||
        fail "$file is $(identify -format '%m %wx%h' "$file")"
    # Not blank: the mark has its accent colour and white.
    [ "$(convert "$file" -alpha off -unique-colors -format '%w' info:)" -gt 2 ] ||
        fail "$file is nearly one colour"
done
differing=$(compare -metric AE "$icons/256x256/apps/vexopress.png" "$window_icon" null: 2>&1)
[ "$differing" = 0 ] || fail "the 256 px icon differs from the window's icon in $differing pixels"
echo "app_icons: ok"
