#!/bin/bash
# The desktop entry carries what a menu and a file manager need and passes
# desktop-file-validate.
#   desktop_entry.sh DESKTOP_FILE
set -uo pipefail
entry=$1
fail() {
    echo "FAIL (desktop_entry): $*" >&2
    exit 1
}
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed"

for line in "Type=Application" "Name=Vexopress" "Exec=vexopress %F" "Icon=vexopress" \
    "Terminal=false" "StartupWMClass=Vexopress" "SingleMainWindow=true"; do
    grep -qxF "$line" "$entry" || fail "the entry lacks the line $line"
done
for key in GenericName Comment MimeType; do
    grep -q "^$key=." "$entry" || fail "the entry has no $key"
done
categories=$(sed -n 's/^Categories=//p' "$entry")
for category in Graphics Photography; do
    [[ ";$categories" == *";$category;"* ]] || fail "Categories lacks $category"
done

# SingleMainWindow belongs to version 1.5 of the desktop entry format, newer than what
# Debian 12's validator knows; everything else must pass it without a word.
work=$(mktemp -d /tmp/vx-entry-XXXXXX)
trap 'rm -rf "$work"' EXIT
grep -vxF "SingleMainWindow=true" "$entry" >"$work/vexopress.desktop"
output=$(desktop-file-validate "$work/vexopress.desktop" 2>&1)
status=$?
[ "$status" = 0 ] && [ -z "$output" ] || fail "desktop-file-validate: $output"

# The validator really looks: a broken copy fails it.
sed 's/^Categories=.*/Categories=NoSuchCategory;/' "$work/vexopress.desktop" >"$work/broken.desktop"
desktop-file-validate "$work/broken.desktop" >/dev/null 2>&1 && fail "the validator accepts anything"
echo "desktop_entry: ok"
