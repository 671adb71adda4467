#!/usr/bin/env bash
# qzt's bounding boxes read by TeX, end to end. ImageMagick makes PNG, JPEG and BMP pictures
# with and without a stored resolution (a BMP with different x and y resolutions, a top-down BMP, and
# a QZT file compressed from a BMP); qzt -b:auto writes their .bb files; a LaTeX document takes
# each picture's size from its .bb file (\DeclareGraphicsRule with the .bb read file, and no
# shell escape, so extractbb cannot stand in) and dvipdfmx draws them. An EPS goes through dvips.
# Checked:
#   - qzt's box equals extractbb's within 1 bp (the QZT file's against that of its BMP);
#   - the size TeX reserves equals the size dvipdfmx draws (the image matrices of the
#     uncompressed page), at the natural size and with width=5cm;
#   - for the EPS, the size TeX reserves equals what dvips's PostScript paints (Ghostscript's
#     bbox device), at the natural size and with width=5cm.
# Usage: tex_boxes_test.sh <work folder> <qzt command...> (the Win32 build passes the emulator
# and qzt.exe). Without the tools: fails in CI (CI=true), otherwise skips with status 77.
set -euo pipefail
work=$1
shift
qzt=("$@")

missing=()
for tool in convert latex dvipdfmx extractbb dvips gs; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "tex_boxes: missing ${missing[*]} (Debian: texlive-latex-base texlive-latex-recommended" \
    "texlive-binaries imagemagick ghostscript)"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
run() {
  local log="log.${1##*/}"
  "$@" >"$log" 2>&1 || { echo "failed: $*"; cat "$log"; exit 1; }
}

# Pictures: name, ImageMagick options. Densities in pixels per centimetre give the stored pixels
# per metre (37.79 -> 3779, 95.9866 dpi); JFIF densities are stored in inches.
pictures=(
  "png300.png|-size 600x300 -units PixelsPerInch -density 300"
  "pngnone.png|-size 200x100 -strip"
  "jpg150.jpg|-size 640x480 -units PixelsPerInch -density 150"
  "jpgnone.jpg|-size 320x240 -strip"
  "bmp96.bmp|-size 800x400 -units PixelsPerCentimeter -density 37.79"
  "bmpnone.bmp|-size 300x200 -units PixelsPerCentimeter -density 0"
  "bmpxy.bmp|-size 600x300 -units PixelsPerCentimeter -density 118.11x59.06"
  "bmptop.bmp|-size 600x150 -units PixelsPerCentimeter -density 39.37"
)
files=()
for p in "${pictures[@]}"; do
  name=${p%%|*}
  read -r -a opts <<<"${p#*|}"
  out=$name
  case $name in *.bmp) out="bmp3:$name" ;; esac
  run convert "${opts[@]}" gradient:navy-orange "$out"
  files+=("$name")
done
# bmptop.bmp stored top-down: the height field (offset 22) becomes -150.
printf '\152\377\377\377' | dd of=bmptop.bmp bs=1 seek=22 conv=notrunc status=none
# qzt96.qzt holds bmp96.bmp.
cp bmp96.bmp qzt96.bmp
run "${qzt[@]}" qzt96.bmp
rm qzt96.bmp

# qzt's boxes, and extractbb's for comparison.
for f in "${files[@]}" qzt96.qzt; do
  run "${qzt[@]}" -b:auto "$f"
done
for f in "${files[@]}"; do
  extractbb -O "$f" >"${f%.*}.xbb" 2>"log.extractbb.$f" || fail "extractbb $f"
done
cp bmp96.xbb qzt96.xbb

# The box of a .bb file in bp: "W H" (sizes in inches are turned into bp).
qzt_box() {
  tr -d '\r' <"$1" | awk '/^%%BoundingBox:/ {
    for (i = 4; i <= 5; i++) { v = $i; if (v ~ /in$/) { sub(/in$/, "", v); v *= 72 } printf "%.6f ", v }
    print ""; exit }'
}
xbb_box() { awk '/^%%HiResBoundingBox:/ { printf "%.6f %.6f\n", $4 - $2, $5 - $3; exit }' "$1"; }
# Compares two "W H" pairs within a tolerance in bp; prints them on failure.
same_size() {  # what, "W H", "W H", tolerance
  awk -v a="$2" -v b="$3" -v t="$4" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    d1 = x[1] - y[1]; d2 = x[2] - y[2]
    exit !((d1 < 0 ? -d1 : d1) <= t && (d2 < 0 ? -d2 : d2) <= t && x[1] != "" && y[1] != "") }' ||
    fail "$1: $2 against $3 (bp)"
}

for f in "${files[@]}" qzt96.qzt; do
  b=${f%.*}
  q=$(qzt_box "$b.bb")
  x=$(xbb_box "$b.xbb")
  echo "$f: qzt $q, extractbb $x"
  same_size "$f: qzt's box and extractbb's" "$q" "$x" 1
done

# The LaTeX side: every picture at its natural size, and two with width=5cm. Each \measure
# types out the size TeX reserves ("RESERVED <file> <width> <height>"; the blanks end the box
# numbers).
measure_macro='\newcommand\measure[2][]{\setbox0\hbox{\includegraphics[#1]{#2}}%
  \typeout{RESERVED #2 \the\wd0 \space\the\ht0 }\box0\par}'
{
  echo '\documentclass{article}'
  echo '\usepackage[dvipdfmx]{graphicx}'
  echo '\pagestyle{empty}\setlength\textheight{100in}\setlength\textwidth{40in}'
  for ext in png jpg bmp; do echo "\\DeclareGraphicsRule{.$ext}{bmp}{.bb}{}"; done
  echo "$measure_macro"
  echo '\begin{document}'
  for f in "${files[@]}"; do echo "\\measure{$f}"; done
  echo '\measure[width=5cm]{jpg150.jpg}'
  echo '\measure[width=5cm]{bmp96.bmp}'
  echo '\end{document}'
} >pictures.tex
run latex -interaction=nonstopmode -halt-on-error -no-shell-escape pictures.tex
run dvipdfmx -z 0 pictures.dvi

# Reserved sizes in bp (TeX's pt are 1/72.27 in), in the order of the document.
reserved() {
  awk '/^RESERVED / { w = $3; h = $4; sub(/pt$/, "", w); sub(/pt$/, "", h)
                      printf "%s %.6f %.6f\n", $2, w * 72 / 72.27, h * 72 / 72.27 }' "$1"
}
mapfile -t kept < <(reserved pictures.log)
# Drawn sizes: the scale of the matrix before each image ("a 0 0 d e f cm /ImN Do").
mapfile -t drawn < <(grep -ao '[-0-9.]* 0 0 [-0-9.]* [-0-9.]* [-0-9.]* cm /Im[0-9]* Do' pictures.pdf |
  awk '{ printf "%.6f %.6f\n", $1, $4 }')
[ ${#kept[@]} = $((${#files[@]} + 2)) ] || fail "TeX reserved ${#kept[@]} pictures"
[ ${#drawn[@]} = ${#kept[@]} ] || fail "dvipdfmx drew ${#drawn[@]} pictures, TeX reserved ${#kept[@]}"
for i in "${!kept[@]}"; do
  read -r f w h <<<"${kept[$i]}"
  echo "$f: reserved $w $h, drawn ${drawn[$i]:-none}"
  d=${drawn[$i]:-}
  if [ "$f" = bmpxy.bmp ]; then
    # dvipdfmx draws a picture whose resolutions differ at its horizontal one on both axes, while
    # extractbb and qzt measure each axis at its own: only the widths agree.
    h=0
    d="${d%% *} 0"
  fi
  same_size "$f: reserved and drawn" "$w $h" "$d" 0.02
done
awk -v w="${kept[-1]}" 'BEGIN { split(w, x, " "); d = x[2] - 5 / 2.54 * 72; exit !(d < 0.01 && d > -0.01) }' ||
  fail "width=5cm reserved ${kept[-1]}"

# The EPS through dvips: a filled rectangle that covers its box, off the origin.
cat >figure.eps <<'EOF'
%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 10 20 110 70
%%EndComments
0 0.5 0.8 setrgbcolor 10 20 100 50 rectfill
showpage
%%EOF
EOF
run "${qzt[@]}" -b figure.eps
{
  echo '\documentclass{article}'
  echo '\usepackage[dvips]{graphicx}'
  echo '\pagestyle{empty}'
  echo '\DeclareGraphicsRule{.eps}{eps}{.bb}{}'
  echo "$measure_macro"
  echo '\begin{document}'
  echo '\measure{figure.eps}\newpage'
  echo '\measure[width=5cm]{figure.eps}'
  echo '\end{document}'
} >eps.tex
run latex -interaction=nonstopmode -halt-on-error -no-shell-escape eps.tex
run dvips -q -o eps.ps eps.dvi
gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=bbox eps.ps 2>eps.bbox || fail "gs bbox"
mapfile -t kept < <(reserved eps.log)
mapfile -t drawn < <(awk '/^%%HiResBoundingBox:/ { printf "%.6f %.6f\n", $4 - $2, $5 - $3 }' eps.bbox)
[ ${#kept[@]} = 2 ] && [ ${#drawn[@]} = 2 ] || fail "EPS: ${#kept[@]} reserved, ${#drawn[@]} painted"
for i in "${!kept[@]}"; do
  read -r f w h <<<"${kept[$i]}"
  echo "$f: reserved $w $h, painted ${drawn[$i]:-none}"
  same_size "$f: reserved and painted" "$w $h" "${drawn[$i]:-}" 0.05
done

[ $failures = 0 ] || { echo "tex_boxes: $failures failures (files in $work)"; exit 1; }
echo "tex_boxes: all sizes agree"
