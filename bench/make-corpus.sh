#!/usr/bin/env bash
# make-corpus.sh WORKDIR: builds (or reuses) WORKDIR/corpus, the benchmark's photographs: the
# real camera JPEGs of two Debian wallpaper packages, the same corpus the shared anchors
# script (anchors.sh) builds in its WORKDIR, and WORKDIR/corpus-png, the same pictures as
# PNGs. Installs the packages when they are missing (needs root). The corpus is data, never
# committed.
set -euo pipefail
W=$(realpath -m "${1:?usage: make-corpus.sh WORKDIR}")
PHOTO_PKGS="lomiri-wallpapers-16.04 mate-backgrounds"   # CC-BY/CC-BY-SA/CC0 and GPL-2+ photos
if ! ls "$W"/corpus/*.jpg > /dev/null 2>&1; then
  if ! dpkg -s $PHOTO_PKGS > /dev/null 2>&1; then
    if [ "$(id -u)" != 0 ]; then echo "install $PHOTO_PKGS (as root) first" >&2; exit 1; fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $PHOTO_PKGS > /dev/null
  fi
  mkdir -p "$W/corpus"
  { dpkg -L lomiri-wallpapers-16.04 | grep '\.jpg$' | grep -v umang    # umang = synthetic gradient
    dpkg -L mate-backgrounds | grep -E '/nature/.*\.jpg$|/Elephants_5640x3172\.jpg$'; } |
    while read -r f; do cp -u "$f" "$W/corpus/"; done
  echo "corpus: $(ls "$W"/corpus/*.jpg | wc -l) JPEGs in $W/corpus"
fi
# The same pictures as PNGs, for the batch's PNG rows (ImageMagick's convert writes them).
if [ "$(ls "$W"/corpus-png/*.png 2> /dev/null | wc -l)" != "$(ls "$W"/corpus/*.jpg | wc -l)" ]; then
  mkdir -p "$W/corpus-png"
  ls "$W"/corpus/*.jpg | xargs -P "$(nproc)" -I{} sh -c \
    'convert "$1" "$2/$(basename "$1" .jpg).png"' _ {} "$W/corpus-png"
  echo "corpus: $(ls "$W"/corpus-png/*.png | wc -l) PNGs in $W/corpus-png"
fi
