#!/bin/sh
# Makes the pictures of the desktop tests: OUT/bmp/NAME.bmp (the BMP files that ImageMagick
# makes for the round-trip tests, of 1, 4, 8, 24 and 32 bits with the 12-, 40- and 124-byte
# headers, and the fuzz corpus's BMP files: 16 bits, top-down rows, a core header) and beside
# each OUT/qzt/NAME.qzt, made by the qzt program. BMP files that qzt refuses (bit fields) are
# dropped. Usage: make_pictures.sh OUT QZT_PROGRAM
set -eu
out=$1
qzt=$2
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
rm -rf "$out"
mkdir -p "$out/bmp" "$out/qzt"
sh "$top/tests/bitmap/make_real_bmps.sh" "$out/made"
if [ -e "$out/made/no-convert" ]; then
  echo "make_pictures: convert (imagemagick) is missing" >&2
  exit 1
fi
cp "$out"/made/*.bmp "$out/bmp/"
for f in "$top"/tests/fuzz/corpus/bmp_compress/*.bmp "$top"/tests/fuzz/corpus/image_info/*.bmp; do
  cp "$f" "$out/bmp/corpus_$(basename "$f")"
done
rm -rf "$out/made"
cd "$out/qzt"
for f in ../bmp/*.bmp; do
  name=$(basename "$f" .bmp)
  if ! "$qzt" "$f" >/dev/null 2>&1; then
    rm -f "$f" "$name.qzt"
  fi
done
echo done >"$out/made"
