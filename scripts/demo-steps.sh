#!/usr/bin/env bash
# The demo's steps, sourced by scripts/demo.sh once natively and once with the Win32 programs;
# the arrays v, q and l (set there) are the commands of vandro, qzt and lumsen, and the working
# folder holds a copy of examples/.
# Sourced, not run: it works under the options of demo.sh (set -euo pipefail).
# shellcheck disable=SC2154
show "${v[@]}"
show "${v[@]}" -rc old_24pin.cfg
show cat old_24pin.c
show "${v[@]}" dotmatrix_24.src dotmatrix_9 laser_300
show "${v[@]}" -c dotmatrix_24 dotmatrix_9 laser_300
show cat dotmatrix_24.c
show "${v[@]}" -r old_24pin.cfg
show cat old_24pin.src
show "${v[@]}" -rq dotmatrix_24.cfg dotmatrix_9 laser_300
show cat laser_300.src
show "${v[@]}" dotmatrix_24.src dotmatrix_9 laser_300
show "${v[@]}" -V
show "${v[@]}" -rc escp_24.cfg
show cat escp_24.c
# qzt: bounding boxes of an EPS file with a binary header and of an enhanced metafile, then the
# PostScript cut out of the EPS file (the original stays as figure.eps.bak).
show "${q[@]}" -b figure.eps
echo
show cat figure.bb
show "${q[@]}" -p figure.eps
show head -c 120 figure.eps
echo
show "${q[@]}" -v page.emf
show "${q[@]}" -b:300 page.emf
echo
show cat page.bb
# qzt: compress the example pictures (the noise photo does not compress, so its rows are
# stored), describe them, write bounding-box files, and restore both in another folder, where
# they come back byte for byte; a second restore refuses to overwrite.
show "${q[@]}" logo.bmp
echo
show "${q[@]}" photo
echo
show "${q[@]}" -v logo.qzt
show "${q[@]}" -v photo.bmp
show "${q[@]}" -b:300 logo.bmp
echo
show cat logo.bb
show "${q[@]}" -b logo.qzt
echo
show cat logo.bb
mkdir -p restored
(
  cd restored || exit 1
  show "${q[@]}" -d ../logo.qzt
  echo
  show "${q[@]}" -d ../photo
  cmp ../logo.bmp logo.bmp && echo "logo.bmp comes back byte for byte"
  cmp ../photo.bmp photo.bmp && echo "photo.bmp comes back byte for byte"
  show "${q[@]}" -d ../logo.qzt
  echo
)

# qzt with its own plug-ins: a PNG to BMP, a JPEG described and boxed, a PNG to JPEG.
show "${q[@]}" -d sunset.png; echo
show "${q[@]}" -v clouds.jpg
show "${q[@]}" -b clouds.jpg; echo
show cat clouds.bb
show "${q[@]}" -x sunset.png sunset.jpg; echo

# lumsen makes no job here: with standard input on a character device it shows its usage, and
# an unknown printer gives the spooler's message.
show "${l[@]}" </dev/null
printf '\033@lumsen demo\r\n\f' > raw.prn
show "${l[@]}" -pNoSuchPrinter raw.prn; echo
