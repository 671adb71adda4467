#!/usr/bin/env bash
# Makes BMP files with ImageMagick's convert (a real producer) for the round-trip tests of qzt:
# 1, 4, 8, 16, 24 and 32 bits, odd widths, 1 x 1 up to a 600-dpi A4 page, the 40-byte, the
# 124-byte and the 12-byte core header. Run by CTest before those tests, for both builds.
# Without convert it fails in CI (CI=true) and otherwise leaves a note that the tests skip on.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
if ! command -v convert >/dev/null 2>&1; then
  if [ "${CI:-}" = true ]; then
    echo "convert (imagemagick) is missing" >&2
    exit 1
  fi
  echo "convert is not installed" >"$out/no-convert"
  exit 0
fi
cd "$out"
c() { convert "$@"; }
shapes='circle 18,11 18,3 line 0,0 36,22 rectangle 25,2 33,6'
c -size 1x1 xc:black -monochrome BMP3:bw_1x1.bmp
c -size 37x23 xc:white -fill black -draw "$shapes" -monochrome BMP3:bw_37x23.bmp
c -size 600x150 xc:white -fill black -draw 'rectangle 20,20 580,30 circle 300,75 300,40 line 0,149 599,0' \
  -monochrome BMP3:bw_600x150.bmp
# A 600-dpi A4 page of line art: rules, boxes and circles, mostly white.
draw=''
y=300
while [ $y -lt 6800 ]; do
  draw="$draw rectangle 400,$y 4500,$((y + 3)) rectangle 400,$((y + 40)) $((1200 + y % 3000)),$((y + 70))"
  y=$((y + 160))
done
c -size 4960x7016 -units PixelsPerInch -density 600 xc:white -fill black -draw "$draw" \
  -fill none -stroke black -strokewidth 4 -draw 'circle 2480,3508 2480,2000' -monochrome BMP3:bw_a4_600dpi.bmp
c -size 101x7 gradient:red-blue -colors 16 -type Palette BMP3:pal4_101x7.bmp
c -size 37x23 gradient:red-blue -colors 16 -type Palette BMP2:pal4_core_37x23.bmp
c -size 333x50 gradient:yellow-navy -colors 200 -type Palette -compress None BMP3:pal8_333x50.bmp
c -size 65x300 gradient:black-white -attenuate 0.5 +noise Gaussian -colorspace Gray -type Palette -compress None \
  BMP3:gray8_65x300.bmp
c -size 37x23 gradient:red-blue -define bmp:subtype=RGB555 -compress None BMP3:rgb16_bitfields_37x23.bmp
c -size 1x1 xc:orange -type TrueColor BMP3:rgb24_1x1.bmp
c -size 37x23 gradient:red-blue -type TrueColor BMP3:rgb24_37x23.bmp
c -size 61x41 xc:gray +noise Random -type TrueColor BMP3:rgb24_noise_61x41.bmp
c -size 37x23 gradient:red-blue -type TrueColor BMP:rgb24_v5_37x23.bmp
c -size 39x21 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -define bmp3:alpha=true \
  BMP3:argb32_39x21.bmp
echo "done" >made
