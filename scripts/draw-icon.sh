#!/usr/bin/env bash
# Draws the application icon, resources/icon.png: a 256 x 256 RGBA image, the logo's
# motif on a rounded dark tile so that it reads on light and dark panels alike. Bars
# of uneven height on the left, bars of one height on the right under the orange level
# line: a set evened out. Needs ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/resources/icon.png}

tile='#2c2a27'
edge='#4a4540'
ink='#f2eee6'
accent='#ee7518'

bars=()
# x centre and half height of each bar; the middle one marks the turn.
for spec in "68 34" "88 58" "108 22" "128 48" "148 40" "168 40" "188 40"; do
  read -r x half <<<"$spec"
  bars+=(-draw "roundrectangle $((x - 7)),$((136 - half)) $((x + 7)),$((136 + half)) 7,7")
done

convert -size 256x256 xc:none \
  -fill "$tile" -stroke "$edge" -strokewidth 4 -draw "roundrectangle 10,10 245,245 44,44" \
  -stroke none -fill "$ink" "${bars[@]}" \
  -fill "$accent" -draw "roundrectangle 140,80 196,89 4,4" \
  -strip -define png:color-type=6 -define png:bit-depth=8 "PNG32:$out"
