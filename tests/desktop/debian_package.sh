#!/bin/bash
# cpack -G DEB builds vexopress_<version>_amd64.deb with its dependencies computed from the
# libraries the program and its modules use; apt-get installs it, the installed command
# answers --version, and removing it leaves none of its files. Needs root (status 77, skipped,
# otherwise) and leaves the machine as it found it: the package is purged on every way out.
#   debian_package.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
skip() {
    echo "debian_package: skipped: $*"
    exit 77
}
fail() {
    echo "FAIL (debian_package): $*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v apt-get >/dev/null && command -v dpkg-shlibdeps >/dev/null ||
    skip "apt-get or dpkg-shlibdeps is missing"
# Another copy of the program on this machine is not ours to replace or remove.
dpkg-query -W -f '${Status}' vexopress 2>/dev/null | grep -q "installed" &&
    skip "a vexopress package is installed already"
[ -e /usr/bin/vexopress ] || [ -e /usr/lib/vexopress ] && skip "/usr already holds a vexopress"

work=$(mktemp -d /tmp/vx-deb-XXXXXX)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive dpkg --purge vexopress >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
    >"$work/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
deb="$work/out/vexopress_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$work/out")"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libgtk-3-0 "libmagick++-6.q16" libcairo2 libgdk-pixbuf fonts-wqy-microhei; do
    [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
contents=$(dpkg-deb -c "$deb")
for path in "./usr/bin/vexopress -> ../lib/vexopress/vexopress" ./usr/lib/vexopress/vexopress \
    ./usr/lib/vexopress/render-cairo.so ./usr/lib/vexopress/imgdecoder-pixbuf.so \
    ./usr/share/applications/vexopress.desktop \
    ./usr/share/metainfo/io.github.vexopress.Vexopress.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/vexopress.png; do
    grep -qF -- "$path" <<<"$contents" || fail "the package lacks $path"
done
grep -q "/usr/local" <<<"$contents" && fail "the package installs into /usr/local"

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1 ||
    fail "apt-get install failed: $(tail -n 20 "$work/apt.log")"
files=$(dpkg-query -L vexopress | grep -E '^/usr/(bin|lib|share)/.*(vexopress|Vexopress)')
[ -n "$files" ] || fail "dpkg knows no files of the package"
output=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY PATH=/usr/bin:/bin vexopress --version 2>&1)
[ "$output" = "vexopress $version" ] || fail "the installed vexopress --version printed: $output"

DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -o DPkg::Lock::Timeout=300 vexopress \
    >"$work/apt-remove.log" 2>&1 || fail "apt-get remove failed: $(tail -n 20 "$work/apt-remove.log")"
installed=0
dpkg-query -W -f '${Status}' vexopress 2>/dev/null | grep -q "installed" &&
    fail "the package is still installed"
while read -r file; do
    [ -e "$file" ] || [ -L "$file" ] && fail "$file is left after removal"
done <<<"$files"
[ -e /usr/lib/vexopress ] && fail "/usr/lib/vexopress is left after removal"
echo "debian_package: ok"
