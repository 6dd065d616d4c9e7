#!/bin/sh
# Renders kestrune.svg into the PNG sizes the hicolor theme is searched at.
# The PNGs are kept in the tree so that building needs no SVG renderer; run this
# after changing the SVG and commit the results. Uses rsvg-convert when present,
# otherwise ImageMagick.
set -eu
cd "$(dirname "$0")"

for size in 16 32 48 64 128 256; do
    mkdir -p "${size}x${size}"
    out="${size}x${size}/kestrune.png"
    if command -v rsvg-convert >/dev/null 2>&1; then
        rsvg-convert -w "$size" -h "$size" kestrune.svg -o "$out.tmp"
        convert "$out.tmp" -strip -depth 8 "PNG32:$out"
        rm -f "$out.tmp"
    else
        # Rendered large and scaled down: ImageMagick's own SVG renderer draws
        # thin shapes poorly at small sizes.
        convert -background none -density 384 kestrune.svg -resize "${size}x${size}" \
                -strip -depth 8 "PNG32:$out"
    fi
    echo "$out"
done
