#!/usr/bin/env bash
# Draws the player's icon, a bell, with ImageMagick into app/zvonlet.ico (32x32 and 16x16, both
# 32-bit with alpha). The .ico is committed; run this again only to change the drawing. The same
# drawing gives the same bytes.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$repo/app/zvonlet.ico}
frames=$(mktemp -d)
trap 'rm -rf "$frames"' EXIT

# Drawn on a 32-unit grid; the small frame scales it and thickens the lines to stay legible.
bell="path 'M 16,3 C 10,3 8,8 8,14 L 8,20 L 4,25 L 28,25 L 24,20 L 24,14 C 24,8 22,3 16,3 Z'"
clapper="circle 16,28 16,25.5"
shine="path 'M 12,18 L 12,13 C 12,9 13,7 15,6'"

draw_frame() {
  local size=$1 scale stroke
  scale=$(awk -v size="$size" 'BEGIN { print size / 32 }')
  stroke=$(awk -v size="$size" 'BEGIN { print (size < 32 ? 2 : 1.5) }')
  local grid="affine $scale,0,0,$scale,0,0"
  convert -size "${size}x${size}" xc:none \
    -draw "$grid fill '#F2B824' stroke '#6B3E00' stroke-width $stroke $bell" \
    -draw "$grid fill '#6B3E00' stroke none $clapper" \
    -draw "$grid fill none stroke '#FFF2B0' stroke-width $stroke $shine" \
    "png32:$frames/$size.png"
}

draw_frame 32
draw_frame 16
convert "$frames/32.png" "$frames/16.png" "$out"
