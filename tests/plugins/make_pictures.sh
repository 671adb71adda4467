#!/bin/sh
# Makes the test pictures of the plug-in tests with ImageMagick (PNG, a grey PNG, JPEG, GIF, TGA,
# PNM, PSD and an 8-bit BMP), 640 x 480 each, and beside
# each one ImageMagick's own decoding as 8-bit RGB (<picture>.rgb). Empties the folder that
# collects the -x outputs. Without ImageMagick: an error under CI, a note otherwise (the tests
# that need the pictures then skip).
set -eu
out=$1 exports=$2
rm -rf "$out" "$exports"
mkdir -p "$out" "$exports"
if ! command -v convert >/dev/null 2>&1; then
  echo "make_pictures: ImageMagick's convert is missing (Debian package imagemagick)"
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi
cd "$out"
convert -size 640x480 -seed 11 plasma:fractal -depth 8 -define png:color-type=2 base.png
cp base.png pic.png
convert base.png -quality 92 pic.jpg
convert base.png -colors 200 pic.gif
# A top-left origin: ImageMagick 6.9 writes bottom-left TGA files with their top row first.
convert base.png -orient TopLeft -compress RLE pic.tga
convert base.png -colorspace Gray -define png:color-type=0 grey.png
convert base.png pic.ppm
convert base.png pic.psd
convert pic.gif -type Palette -compress None BMP3:pic8.bmp
for f in pic.png grey.png pic.jpg pic.tga pic.ppm pic8.bmp; do convert "$f" -depth 8 "rgb:$f.rgb"; done
# The first frame of the GIF; the composite image of the PSD file (its first image).
convert 'pic.gif[0]' -depth 8 rgb:pic.gif.rgb
convert 'pic.psd[0]' -depth 8 rgb:pic.psd.rgb
rm base.png
echo "make_pictures: $(ls | wc -l) files in $out"
