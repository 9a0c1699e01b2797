#!/bin/sh
# Regenerates src/resources/SystemFontData.cpp, the built-in system font, from
# a free font of the fonts-dejavu-core package (or the font given).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
font="${1:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}"
size="${2:-20}"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++17 -O2 -o "$tmp/make-system-font" "$root/tools/make-system-font.cpp" \
    $(pkg-config --cflags --libs freetype2 libpng)
"$tmp/make-system-font" "$font" "$size" "$root/src/resources/SystemFontData.cpp"
