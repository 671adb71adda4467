#!/usr/bin/env bash
# Makes the files of the EPS peer test in folder $1: EPS files written by Ghostscript, DOS EPS
# files with a TIFF and with a Windows metafile preview added by epstool, and the PostScript
# that epstool extracts from each:
#   <name>.eps  DOS EPS file (binary header, PostScript, preview)
#   <name>.ps   what "epstool --extract-postscript" gives for it
# Fails when Ghostscript or epstool is missing: the peer test needs both.
set -euo pipefail
out=$1
for tool in gs epstool; do
  if ! command -v "$tool" >/dev/null; then
    echo "make_peer_eps: $tool is missing (Debian: ${tool/gs/ghostscript})" >&2
    exit 1
  fi
done
rm -rf "$out"
mkdir -p "$out"
cd "$out"

cat >drawing.ps <<'EOF'
%!PS
/Helvetica findfont 18 scalefont setfont
72 72 moveto (mirtal) show
newpath 60 60 moveto 220 140 lineto 3 setlinewidth stroke
0.2 0.5 0.8 setrgbcolor 100 90 60 30 rectfill
showpage
EOF
cat >image.ps <<'EOF'
%!PS
% A small grey-scale image.
40 40 translate 128 64 scale
16 16 8 [16 0 0 16 0 0]
{ <000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
   F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF0D0A1A0D0A1A0D0A1A0D0A1A0D0A1A0D> } image
showpage
EOF

quiet() { "$@" >/dev/null 2>&1 || { echo "make_peer_eps: failed: $*" >&2; exit 1; }; }
for src in drawing image; do
  quiet gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=eps2write -sOutputFile="$src.gs.eps" "$src.ps"
  quiet epstool --add-tiff-preview --device tiffg3 "$src.gs.eps" "$src-tiff.eps"
  quiet epstool --add-metafile-preview "$src.gs.eps" "$src-wmf.eps"
  for kind in tiff wmf; do
    quiet epstool --extract-postscript "$src-$kind.eps" "$src-$kind.ps"
  done
done
rm -f drawing.ps image.ps ./*.gs.eps
ls
