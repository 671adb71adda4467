#!/usr/bin/env bash
# Makes the pictures of the desktop tests: OUT/bmp/NAME.bmp (the BMP files that ImageMagick
# makes for the round-trip tests, of 1, 4, 8, 24 and 32 bits with the 12-, 40- and 124-byte
# headers, and the fuzz corpus's BMP files: 16 bits, top-down rows, a core header; and a tall
# top-down colour page) and beside each OUT/qzt/NAME.qzt, made by the qzt program. BMP files
# that qzt refuses (bit fields) are dropped. Usage: make_pictures.sh OUT QZT_PROGRAM
set -euo pipefail
out=$1
qzt=$2
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rm -rf "$out"
mkdir -p "$out/bmp" "$out/qzt"
bash "$top/tests/bitmap/make_real_bmps.sh" "$out/made"
if [ -e "$out/made/no-convert" ]; then
  echo "make_pictures: convert (imagemagick) is missing" >&2
  exit 1
fi
cp "$out"/made/*.bmp "$out/bmp/"
for f in "$top"/tests/fuzz/corpus/bmp_compress/*.bmp "$top"/tests/fuzz/corpus/image_info/*.bmp; do
  cp "$f" "$out/bmp/corpus_$(basename "$f")"
done
rm -rf "$out/made"
# A tall top-down page of 24-bit colour whose rows (4200 bytes each: the loaders take fewer than
# 16 at a time) end in a white margin of 200 rows, longer than libqzt's decoding window: drawn
# upside down as a bottom-up BMP, whose height then turns negative (-1000), so that the same
# rows in the same order are read top row first.
convert -size 1400x800 gradient:orange-navy -fill red -draw 'circle 700,400 700,100' \
  -fill green -draw 'rectangle 50,50 300,750' -background white -gravity north -extent 1400x1000 \
  -flip -type TrueColor BMP3:"$out/bmp/rgb24_topdown_1400x1000.bmp"
printf '\x18\xfc\xff\xff' | dd of="$out/bmp/rgb24_topdown_1400x1000.bmp" bs=1 seek=22 conv=notrunc status=none
cd "$out/qzt"
for f in ../bmp/*.bmp; do
  name=$(basename "$f" .bmp)
  if ! "$qzt" "$f" >/dev/null 2>&1; then
    rm -f "$f" "$name.qzt"
  fi
done
echo "done" >"$out/made"
