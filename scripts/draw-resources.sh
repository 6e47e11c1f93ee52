#!/usr/bin/env bash
# Draws the console's icons and bitmaps into console/res/ with ImageMagick.
# The results are committed, so a build never needs this; run it again
# after changing a picture.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
out=${1:-"$here/../console/res"}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A fan of five pointed leaves in the given colours, 32 x 32, transparent.
leaves() {  # FILL EDGE OUTPUT
  local args=() angle
  for angle in -70 -35 0 35 70; do
    args+=(-draw "translate 19,24 rotate $angle path 'M 0,0 C 6,-7 5,-15 0,-22 C -5,-15 -6,-7 0,0 Z'")
  done
  convert -size 32x32 xc:none -fill "$1" -stroke "$2" -strokewidth 1 "${args[@]}" "$3"
}

# The orange badge at the lower left with its white sign.
badge() {  # SIGN OUTPUT
  local sign=()
  case "$1" in
    play)  sign=(-fill white -stroke none -draw "polygon 6,19 6,29 14,24") ;;
    pause) sign=(-fill white -stroke none -draw "rectangle 6,19 8,29" -draw "rectangle 11,19 13,29") ;;
    cross) sign=(-stroke white -strokewidth 2.5 -draw "line 6,20 14,28" -draw "line 14,20 6,28") ;;
    bang)  sign=(-fill white -stroke none -draw "rectangle 9,18 11,25" -draw "rectangle 9,27 11,29") ;;
  esac
  convert -size 32x32 xc:none -fill '#f28c1c' -stroke '#b35c00' -strokewidth 1 \
    -draw "circle 10,24 10,16" "${sign[@]}" "$2"
}

tray_icon() {  # LEAVES(green|grey) SIGN OUTPUT.ico
  if [ "$1" = green ]; then leaves '#3fae3a' '#1f6e1c' "$tmp/leaves.png"
  else leaves '#a8a8a8' '#6a6a6a' "$tmp/leaves.png"; fi
  badge "$2" "$tmp/badge.png"
  convert "$tmp/leaves.png" "$tmp/badge.png" -composite -define icon:auto-resize=32 "$3"
}

tray_icon green play  "$out/running.ico"        # 130: both services running
tray_icon green pause "$out/stopped.ico"        # 136: both installed, none running
tray_icon grey  cross "$out/not-installed.ico"  # 144: neither installed
tray_icon green bang  "$out/one-running.ico"    # 145: both installed, one running
tray_icon grey  bang  "$out/one-missing.ico"    # 146: one service not installed

# 128: a white envelope with two green circular arrows, 48 x 48.
convert -size 48x48 xc:none \
  -fill white -stroke '#555555' -strokewidth 1.5 -draw "rectangle 3,10 44,38" \
  -fill none -draw "polyline 3,10 24,27 44,10" -draw "line 3,38 18,23" -draw "line 44,38 30,23" \
  -stroke '#2e9e2e' -strokewidth 3.5 -fill none \
  -draw "arc 22,20 46,44 200,340" -draw "arc 22,20 46,44 20,160" \
  -fill '#2e9e2e' -stroke none \
  -draw "polygon 41,20 47,26 39,28" -draw "polygon 27,44 21,38 29,36" \
  -define icon:auto-resize=48 "$out/main.ico"

# 139: five 32-pixel images, all white: with white as the mask they are
# fully transparent (the list's large images are never shown).
# ImageMagick writes a one-colour picture with one bit a pixel, so the
# 16-colour file is put together by hand: palette entry 0 is white.
python3 - "$out/large.bmp" <<'PY'
import struct, sys
width, height, stride = 160, 32, 80
palette = struct.pack('<4B', 255, 255, 255, 0) + bytes(60)
pixels = bytes(stride * height)
info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
offset = 14 + len(info) + len(palette)
head = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
open(sys.argv[1], 'wb').write(head + info + palette + pixels)
PY

# 143: three 16-pixel state images, white signs on green squares.
convert -size 48x16 xc:'#2f9e44' -fill white -stroke none \
  -draw "polygon 5,3 5,12 12,7.5" \
  -draw "rectangle 20,3 22,12" -draw "rectangle 25,3 27,12" \
  -stroke white -strokewidth 2 -draw "line 36,4 43,11" -draw "line 43,4 36,11" \
  -type TrueColor BMP3:"$out/states.bmp"

# 147: the banner, a landscape in ink-painting style with the name and version.
convert -size 504x54 gradient:'#f7f3e8'-'#e6dfcc' \
  -fill '#9a9a92' -stroke none \
  -draw "path 'M 0,54 L 0,40 C 40,22 70,30 100,18 C 130,8 160,30 190,26 C 230,20 250,36 290,30 L 290,54 Z'" \
  -fill '#5c5c57' \
  -draw "path 'M 0,54 L 0,48 C 30,38 60,44 90,34 C 120,26 140,40 170,42 C 210,44 240,50 280,54 Z'" \
  -fill '#c9c6ba' \
  -draw "path 'M 250,54 C 300,30 330,36 360,24 C 400,10 430,34 470,28 L 504,30 L 504,54 Z'" \
  -fill '#3c3c38' -draw "circle 452,12 452,4" -fill '#b0413e' -draw "circle 452,12 452,9" \
  -font /usr/share/fonts/truetype/wqy/wqy-microhei.ttc -fill '#202020' \
  -pointsize 22 -annotate +300+32 'QelmoMail' \
  -pointsize 12 -annotate +420+48 'Version 1.0' \
  -type TrueColor BMP3:"$out/banner.bmp"
echo "drawn into $out"
