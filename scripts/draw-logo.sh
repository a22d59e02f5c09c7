#!/usr/bin/env bash
# Draws the application logo, resources/logo.png: a 512 x 512 RGBA image on a
# transparent ground. The ring and the bars are dark, nearly grey ink (the dark skin
# turns such ink light); the level line is orange and keeps its colour on every skin.
# The bars on the left stand at uneven heights and those on the right at one height:
# a set evened out. Needs ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/resources/logo.png}

ink='#2c2a27'
accent='#ee7518'

bars=()
# x centre and half height of each bar; the middle one marks the turn.
for spec in "136 70" "176 118" "216 44" "256 96" "296 80" "336 80" "376 80"; do
  read -r x half <<<"$spec"
  bars+=(-draw "roundrectangle $((x - 13)),$((256 - half)) $((x + 13)),$((256 + half)) 13,13")
done

convert -size 512x512 xc:none \
  -fill none -stroke "$ink" -strokewidth 40 -draw "circle 256,256 256,48" \
  -stroke none -fill "$ink" "${bars[@]}" \
  -fill "$accent" -draw "roundrectangle 280,148 392,164 8,8" \
  -strip -define png:color-type=6 -define png:bit-depth=8 "PNG32:$out"
