#!/usr/bin/env bash
# Draws the program icon (a gauge behind a "V") once at 1024 pixels and
# writes the PNG sizes the window uses plus the Windows .ico, and the
# sizes phones ask of the dashboard page (home screen, install). Needs
# ImageMagick; the results are committed, so builds do not run this.
set -euo pipefail
cd "$(dirname "$0")"
navy='#14324f'
orange='#f28c28'
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT
convert -size 1024x1024 xc:none \
    -fill "$navy" -draw "roundrectangle 32,32 991,991 190,190" \
    -fill "$orange" -draw "circle 512,600 512,230" \
    -fill "$navy" -draw "circle 512,600 512,300" \
    -fill "$navy" -draw "polygon 512,600 120,796 240,985 784,985 904,796" \
    -stroke "$orange" -strokewidth 44 -draw "line 512,600 690,380" -stroke none \
    -fill "$orange" -draw "circle 512,600 512,645" \
    -fill white -draw "polygon 290,480 420,480 512,740 604,480 734,480 584,890 440,890" \
    "$big"
pngs=()
for size in 16 32 48 64 128 256; do
    convert "$big" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:vantor-$size.png"
    pngs+=("vantor-$size.png")
done
convert "${pngs[@]}" vantor.ico
for size in 180 192 512; do
    convert "$big" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:vantor-$size.png"
done
