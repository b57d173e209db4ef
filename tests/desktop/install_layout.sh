#!/bin/bash
# An install into a DESTDIR puts exactly the expected files in their GNU folders, with the
# program and its private files together and bin/vexopress a relative link to it; an install
# under another prefix has the same shape. Every installed program file runs without the
# build folder (no run path into it), and the installed command answers --version and refuses
# an unknown option from any folder, without a display.
#   install_layout.sh BUILD_DIR PRIVATE_FILE...
# with VX_BINDIR, VX_LIBDIR and VX_DATADIR the build's GNUInstallDirs folders.
set -uo pipefail
: "${VX_BINDIR:?}" "${VX_LIBDIR:?}" "${VX_DATADIR:?}" "${VX_VERSION:?}"
build=$1
shift
private_files=("$@")
work=$(mktemp -d /tmp/vx-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL (install_layout): $*" >&2
    exit 1
}

# The files an install under PREFIX must hold, relative to the DESTDIR, sorted.
expected_files() {
    local prefix=${1#/} size link
    link=$(realpath -m --relative-to="/$VX_BINDIR" "/$VX_LIBDIR/vexopress/vexopress")
    {
        echo "l $prefix/$VX_BINDIR/vexopress -> $link"
        for name in "${private_files[@]}"; do echo "f $prefix/$VX_LIBDIR/vexopress/$name"; done
        echo "f $prefix/$VX_DATADIR/applications/vexopress.desktop"
        echo "f $prefix/$VX_DATADIR/metainfo/io.github.vexopress.Vexopress.metainfo.xml"
        for size in 16 24 32 48 64 128 256; do
            echo "f $prefix/$VX_DATADIR/icons/hicolor/${size}x$size/apps/vexopress.png"
        done
    } | sort
}

installed_files() {
    (cd "$1" && find . ! -type d -printf '%y %P\n' | while read -r kind path; do
        if [ "$kind" = l ]; then echo "l $path -> $(readlink "$path")"; else echo "$kind $path"; fi
    done | sort)
}

check_install() {
    local destdir=$1 prefix=$2
    shift 2
    DESTDIR="$destdir" cmake --install "$build" "$@" >"$work/install.log" 2>&1 ||
        fail "cmake --install $* failed: $(cat "$work/install.log")"
    diff <(expected_files "$prefix") <(installed_files "$destdir") >"$work/diff" ||
        fail "install under $prefix differs from the expected files:
$(cat "$work/diff")"
    # The link resolves to the installed program, not to anything in the build folder.
    [ "$(readlink -f "$destdir$prefix/$VX_BINDIR/vexopress")" = \
        "$destdir$prefix/$VX_LIBDIR/vexopress/vexopress" ] ||
        fail "bin/vexopress does not lead to the program in the private folder"
    local file
    for file in "$destdir$prefix/$VX_LIBDIR"/vexopress/*; do
        if readelf -d "$file" 2>/dev/null | grep -E 'RPATH|RUNPATH' | grep -qF "$build"; then
            fail "$file keeps a run path into the build folder"
        fi
    done
}

check_install "$work/default" /usr/local
check_install "$work/opt" /opt/vexopress --prefix /opt/vexopress

command="$work/opt/opt/vexopress/$VX_BINDIR/vexopress"
version=$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY "$command" --version)
[ "$version" = "vexopress $VX_VERSION" ] || fail "--version printed '$version'"
(cd / && env -u DISPLAY "$command" --no-such-option >"$work/out" 2>"$work/err")
status=$?
[ "$status" = 2 ] || fail "an unknown option ended with status $status"
[ ! -s "$work/out" ] || fail "an unknown option printed on standard output"
grep -q -- "--no-such-option" "$work/err" && grep -q "Usage:" "$work/err" ||
    fail "an unknown option did not show the usage on standard error: $(cat "$work/err")"
echo "install_layout: ok"
