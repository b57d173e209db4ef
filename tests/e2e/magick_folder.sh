#!/bin/bash
# ImageMagick's folder inside the program's temporary folder: what a killed run left there is
# gone once the program has started, the folder holds only our policy while it runs, and it
# is empty after a normal close; nothing of ImageMagick's lands in $TMPDIR.
source "$(dirname "$0")/lib.sh"

export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
magick="$XDG_DATA_HOME/Vexopress/temp/magick"
mkdir -p "$magick/magick-dir"
echo leftover >"$magick/magick-Ab12Cd34"
ln -s "$magick/magick-Ab12Cd34" "$magick/magick-Ef56Gh78"

start_app
left=$(ls -A "$magick")
[ "$left" = "policy.xml" ] || fail "after start-up the folder holds: $left"
grep -q 'domain="coder" rights="none" pattern="\*"' "$magick/policy.xml" ||
    fail "the policy has no coder allow-list"

click_control btn_close
await_exit
status=$exit_status
[ "$status" = 0 ] || fail "exit status $status after the close button"
[ -z "$(ls -A "$magick")" ] || fail "after the close the folder holds: $(ls -A "$magick")"
[ -z "$(ls -A "$TMPDIR" | grep '^magick-')" ] || fail "ImageMagick files in TMPDIR"
echo "magick_folder: ok"
