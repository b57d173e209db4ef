#!/bin/bash
# The AppStream metainfo names the desktop entry, carries this build's version, a description
# and a screenshot, and passes appstreamcli validate --no-net.
#   metainfo.sh METAINFO_FILE VERSION
set -uo pipefail
metainfo=$1
version=$2
fail() {
    echo "FAIL (metainfo): $*" >&2
    exit 1
}
command -v appstreamcli >/dev/null || fail "appstreamcli is not installed"
[ "$(basename "$metainfo")" = io.github.vexopress.Vexopress.metainfo.xml ] ||
    fail "unexpected file name $(basename "$metainfo")"

# Prints the text (or the attribute ATTR) of every element at PATH.
field() { python3 - "$metainfo" "$1" "${2:-}" <<'PY'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for node in root.findall(sys.argv[2]):
    print(node.get(sys.argv[3]) if sys.argv[3] else (node.text or "").strip())
PY
}
[ "$(field id)" = io.github.vexopress.Vexopress ] || fail "the component id is $(field id)"
[ "$(field launchable)" = vexopress.desktop ] || fail "the launchable is $(field launchable)"
[ "$(field releases/release version | head -n1)" = "$version" ] || fail "the release is not $version"
[ -n "$(field description/p)" ] || fail "no description"
field screenshots/screenshot/image | grep -q 'screenshot\.png$' || fail "no screenshot"

appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate failed"
# The validator really looks: a copy without its summary fails it.
work=$(mktemp -d /tmp/vx-metainfo-XXXXXX)
trap 'rm -rf "$work"' EXIT
grep -v '<summary' "$metainfo" >"$work/io.github.vexopress.Vexopress.metainfo.xml"
appstreamcli validate --no-net "$work/io.github.vexopress.Vexopress.metainfo.xml" >/dev/null 2>&1 &&
    fail "the validator accepts a component without a summary"
echo "metainfo: ok"
