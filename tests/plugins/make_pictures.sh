#!/usr/bin/env bash
# Makes the test pictures of the plug-in tests with ImageMagick (PNG, a grey PNG, JPEG, GIF, TGA,
# PNM, PSD and BMP files of 4, 8 and 24 bits), 640 x 480 each, and beside each one ImageMagick's own decoding as
# 8-bit RGB (<picture>.rgb). Then pictures of the other producers (libtiff's tiffcp, cwebp) and
# the decoding of each picture by its format's reference decoder as PNM (<picture>.ref.pnm:
# pngtopnm, djpeg, giftopnm, tifftopnm, dwebp), and a 600-dpi bilevel page. Empties the folder
# that collects the -x outputs. Without the tools: an error under CI, a note otherwise (the
# tests that need the pictures then skip).
set -euo pipefail
out=$1 exports=$2
rm -rf "$out" "$exports"
mkdir -p "$out" "$exports"
for tool in convert tiffcp tifftopnm cwebp dwebp pngtopnm giftopnm djpeg; do
  if ! command -v $tool >/dev/null 2>&1; then
    echo "make_pictures: $tool is missing (Debian packages imagemagick, libtiff-tools, webp, netpbm, libjpeg-turbo-progs)"
    [ "${CI:-}" = true ] && exit 1
    exit 0
  fi
done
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
convert base.png -colors 16 -type Palette -compress None BMP3:pic4.bmp
convert base.png -type TrueColor -compress None BMP3:pic24.bmp
for f in pic.png grey.png pic.jpg pic.tga pic.ppm pic8.bmp; do convert "$f" -depth 8 "rgb:$f.rgb"; done
# The first frame of the GIF; the composite image of the PSD file (its first image).
convert 'pic.gif[0]' -depth 8 rgb:pic.gif.rgb
convert 'pic.psd[0]' -depth 8 rgb:pic.psd.rgb
# Other producers: TIFF in each compression, WebP lossy and lossless.
convert base.png -compress LZW pic-lzw.tif
convert base.png -colorspace Gray -compress Zip grey-deflate.tif
convert pic.gif -type Palette -compress RLE pal-packbits.tif
convert base.png -threshold 50% -depth 1 -type bilevel -compress None -density 600 -units PixelsPerInch page.tif
tiffcp -c g4 page.tif page-g4.tif
tiffcp -c g3 page.tif page-g3.tif
cwebp -quiet -q 80 base.png -o pic-lossy.webp
cwebp -quiet -lossless base.png -o pic-lossless.webp
# The 600-dpi page as PNG and BMP too.
convert page.tif -define png:bit-depth=1 page.png
convert page-g4.tif -type bilevel -colors 2 BMP3:page.bmp
pngtopnm pic.png >pic.png.ref.pnm
pngtopnm grey.png >grey.png.ref.pnm
pngtopnm page.png >page.png.ref.pnm
djpeg pic.jpg >pic.jpg.ref.pnm
giftopnm pic.gif >pic.gif.ref.pnm 2>/dev/null
for f in pic-lzw.tif grey-deflate.tif pal-packbits.tif page-g4.tif page-g3.tif; do tifftopnm "$f" >"$f.ref.pnm" 2>/dev/null; done
for f in pic-lossy.webp pic-lossless.webp; do dwebp -quiet "$f" -ppm -o "$f.ref.pnm"; done
for f in pic4.bmp pic24.bmp page.bmp; do convert "$f" -depth 8 "rgb:$f.rgb"; done
# TIFF layouts of one 203 x 157 picture at 1, 8 and 24 bits: tiles of 16 to 512 pixels, square
# and not, and strips of 1, 7 and all rows, each uncompressed and compressed (the compression
# turns with the layout), with tifftopnm's reading (libtiff) beside each; listed with the depth
# that -d keeps in tiff-layouts.txt.
convert base.png -crop 203x157+0+0 +repage -type TrueColor -compress None lay24.tif
convert lay24.tif -colorspace Gray -type Grayscale -compress None lay8.tif
convert lay24.tif -threshold 50% -depth 1 -type bilevel -compress None lay1.tif
: >tiff-layouts.txt
n=0
for layout in 16x16 16x48 32x32 48x16 64x128 128x64 256x256 512x512 s1 s7 s157; do
  case $layout in
    s*) how="-s -r ${layout#s}" ;;
    *) how="-t -w ${layout%x*} -l ${layout#*x}" ;;
  esac
  n=$((n + 1))
  case $((n % 3)) in 0) packed=lzw ;; 1) packed=zip ;; *) packed=packbits ;; esac
  for bits in 1 8 24; do
    for c in none $packed; do
      [ "$layout" = s157 ] && [ "$c" != none ] && continue
      f=lay$bits-$layout-$c.tif
      # shellcheck disable=SC2086
      tiffcp -c $c $how lay$bits.tif "$f"
      tifftopnm "$f" >"$f.ref.pnm" 2>/dev/null
      case $layout in s*) depth=$bits ;; *) depth=24 ;; esac
      echo "$f $depth" >>tiff-layouts.txt
    done
  done
done
rm lay1.tif lay8.tif lay24.tif
rm base.png page.tif
echo "make_pictures: $(ls | wc -l) files in $out"
