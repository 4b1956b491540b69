#!/bin/sh
# Regenerates engine/director/stats_glyphs.png, the director's statistics glyph image. The
# build embeds that file into the director library.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
font=${1:-/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++17 -O2 -Wall -Wextra -o "$work/generator" "$here/StatsGlyphsGenerator.cpp" \
    $(pkg-config --cflags --libs freetype2 libpng)
"$work/generator" "$font" "$root/engine/director/stats_glyphs.png"
