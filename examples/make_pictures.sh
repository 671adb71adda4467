#!/usr/bin/env bash
# Makes the example pictures of the demo with ImageMagick's convert: logo.bmp, a 600 x 150
# 1-bit line drawing that compresses well, and photo.bmp, a small 24-bit noise picture that does
# not (its QZT file stores the rows). The BMP files are committed beside this script.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 600x150 xc:white -fill black \
  -draw 'rectangle 10,10 589,14 rectangle 10,135 589,139 circle 75,75 75,30' \
  -draw 'rectangle 150,40 170,110 rectangle 150,100 230,110 rectangle 260,40 280,110' \
  -draw 'rectangle 310,40 390,50 rectangle 340,40 360,110 line 420,110 470,40 line 470,40 520,110' \
  -monochrome BMP3:logo.bmp
convert -size 64x48 xc:gray +noise Random -type TrueColor BMP3:photo.bmp
# For the plug-in routes: sunset.png, a 24-bit PNG of smooth colours, and clouds.jpg, a JPEG.
convert -size 320x240 gradient:'#ff9040-#302070' -fill '#ffe890' -draw 'circle 160,150 160,115' \
  -fill '#203040' -draw 'rectangle 0,190 319,239' -depth 8 -strip -define png:color-type=2 sunset.png
convert -size 320x240 -seed 5 plasma:fractal -blur 0x2 -strip -quality 85 clouds.jpg
