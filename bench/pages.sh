#!/usr/bin/env bash
# Times whole runs of qzt on pages rendered by Ghostscript (and a photo-like picture made by
# ImageMagick) against the peers a user would pick and against the I/O floor, on one core and
# on four, on idle cores and on cores that busy loops keep busy, prints a table of medians and
# ratios and draws the ratios to the floor as a chart.
#
#   bench/pages.sh [BIN_DIR]     BIN_DIR holds qzt, io_floor, peak_anon and time_run
#                                (default build/native/bin)
#   RUNS=N                       runs of each command (default 11), taken in pairs
#   PAGES="mono600 grey300"      only these pages
#   MEMORY="mono300 grey600"     the pages of the memory table (MEMORY= : none)
#   CORES=8-11                   the four cores of the 4-core runs (default: the last four the
#                                shell may run on); the 1-core runs take the first of them
#   LOADED=0                     no loaded runs
#   CHART=FILE                   the chart's PNG (default doc/performance.png; CHART= : none)
#
# Every command runs with the affinity of its column (taskset on the measuring shell, so no
# extra process is timed): 1 core or 4 cores. In the loaded runs each of those four cores runs
# a busy loop of its own (a shell loop pinned to it, which ends by itself after LOAD_SECONDS,
# default 600, and is killed when the runs are over or pages.sh ends early), so every core the
# command may use is busy with other work. "cpu" is the command's processor time, user + system.
#
# Compress: "qzt page.bmp" against "lz4 -1", "zstd -1" and the floor "io_floor map" (map the BMP,
# read it, write as many bytes as the QZT file has). Restore: "qzt -d page.qzt" against
# "zstd -d", "lz4 -d" and the floor "io_floor stream" (write the BMP's bytes in blocks). Each
# peer runs in turn with qzt (qzt, peer, qzt, peer...); a ratio is the median of the pairs'
# ratios, peer time / qzt time (above 1: qzt is faster), and qzt time / floor time for the floor.
# Every restored file is compared with its BMP. "anon KiB" is the exact peak of the process's
# anonymous memory (RssAnon, measured by peak_anon: file pages that qzt maps do not count),
# "peak KiB" its largest resident size of any kind.
#
# The memory table: the peak RssAnon (and resident size) of one compress and one restore of the
# page at resolutions up to 2400 dpi: 1-bit and 8-bit grey at 300 to 2400 dpi, 24-bit colour at
# 150 to 2400 dpi (A4 at 2400 dpi: 70 MB, 557 MB and 1.7 GB; the largest needs 3.4 GB of disk
# while its restored copy is compared).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/native/bin}" && pwd)
runs=${RUNS:-11}
pages=${PAGES:-"mono600 mono2400 grey300 grey300aa colour150 photo"}
memory=${MEMORY-"mono300 mono600 mono1200 mono2400 grey300 grey600 grey1200 grey2400 colour150 colour300 colour600 colour1200 colour2400"}
for tool in "$bin/qzt" "$bin/io_floor" "$bin/peak_anon" "$bin/time_run" gs convert lz4 zstd /usr/bin/time cmp awk taskset; do
  command -v "$tool" >/dev/null || { echo "pages: $tool is missing" >&2; exit 1; }
done

chart=${CHART-doc/performance.png}
[ -z "$chart" ] || command -v gnuplot >/dev/null || { echo "pages: gnuplot is missing" >&2; exit 1; }
[ -z "$chart" ] || chart=$(cd "$(dirname "$chart")" && pwd)/$(basename "$chart")
# The cores: CORES as a list of numbers (ranges expanded), or the last four allowed ones.
expand() { awk -v RS=, -F- 'NF { for (i = $1; i <= (NF > 1 ? $2 : $1); i++) print i }' <<<"$1"; }
allowed=$(taskset -pc $$ | sed 's/.*: //')
if [ -n "${CORES:-}" ]; then cores=$(expand "$CORES" | tr '\n' ' '); else cores=$(expand "$allowed" | tail -n 4 | tr '\n' ' '); fi
read -r -a cores <<<"$cores"
[ ${#cores[@]} -eq 4 ] || { echo "pages: CORES must name four cores" >&2; exit 2; }
one=${cores[0]} four=$(IFS=,; echo "${cores[*]}")
loads="idle"
[ "${LOADED:-1}" = 0 ] || loads="idle busy"
load_seconds=${LOAD_SECONDS:-600}

work=$(mktemp -d)
busy=()
# stop_busy: kills the busy loops by their process ids.
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; busy=(); }
trap 'stop_busy; rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
mkdir "$work/in" "$work/out" "$work/mem"

# The tracer first proves itself on programs that touch known amounts.
"$bin/peak_anon" --self-test >"$work/self-test.txt" || { cat "$work/self-test.txt" >&2; exit 1; }

# An A4 page of an article: a title, justified-looking lines of text in 10-point Times, and a
# figure with a frame, circles, slanted lines, a grey panel and (in colour) coloured bars.
cat >"$work/page.ps" <<'EOF'
%!PS
/rword { rand 7 mod 2 add string dup length 1 sub 0 exch 1 exch
         { 1 index exch rand 26 mod 97 add put } for } def
/textline { /y exch def /x 72 def
  { rword dup stringwidth pop dup x add 523 gt { pop pop exit } if
    exch x y moveto show x add 3 add /x exch def } loop } def
/lines { /Times-Roman findfont 10 scalefont setfont 0 setgray
         { dup 2 index lt { exit } if dup textline 12 sub } loop pop pop } def
1 srand
/Helvetica-Bold findfont 16 scalefont setfont 72 780 moveto (Compressed bitmaps for printing) show
430 740 lines
gsave 1.5 setlinewidth 72 230 451 180 rectstroke
  0.8 setgray 90 250 120 60 rectfill 0 setgray
  0 1 3 { /k exch def 260 k 60 mul add 320 30 k 6 mul add 0 360 arc stroke } for
  0 1 4 { /k exch def 80 240 k 30 mul add moveto 515 400 k 25 mul sub lineto stroke } for
  /colour where { pop 1 0 0 setrgbcolor 440 250 15 70 rectfill 0 0.6 0 setrgbcolor 460 250 15 110 rectfill
                  0 0 1 setrgbcolor 480 250 15 90 rectfill } if
grestore
72 215 lines
/Times-Roman findfont 10 scalefont setfont 292 40 moveto (1) show
showpage
EOF

# page NAME FOLDER: makes FOLDER/NAME.bmp; NAME is monoDPI, greyDPI, colourDPI, grey300aa or photo.
page() {
  local name=$1 out=$2/$1.bmp
  render() {  # device dpi [extra gs options]
    local dev=$1 dpi=$2; shift 2
    gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -dFIXEDMEDIA -sDEVICE="$dev" -r"$dpi" "$@" \
      -sOutputFile="$out" "$work/page.ps"
  }
  case $name in
    grey300aa) render bmpgray 300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 ;;
    mono[1-9]*) render bmpmono "${name#mono}" ;;
    grey[1-9]*) render bmpgray "${name#grey}" ;;
    colour[1-9]*) render bmp16m "${name#colour}" -dcolour=true ;;
    photo) convert -size 2000x1500 -seed 7 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$out" ;;
    *) echo "pages: unknown page $name" >&2; exit 2 ;;
  esac
}
for p in $pages $memory; do
  case $p in grey300aa|photo|mono[1-9]*|grey[1-9]*|colour[1-9]*) ;; *) echo "pages: unknown page $p" >&2; exit 2 ;; esac
done
for p in $pages; do page "$p" "$work/in"; done

# run SETUP COMMAND...: "wall user sys" in microseconds of one run of COMMAND (through
# time_run, which spawns it and takes its times from wait4) after the shell command SETUP.
run() {
  local setup=$1; shift
  eval "$setup"
  "$bin/time_run" "$work/time" "$@"
  local wall user sys status
  read -r wall user sys status <"$work/time"
  [ "$status" = 0 ] || { echo "pages: $* failed" >&2; exit 1; }
  echo "$wall $user $sys"
}

# pair "SETUP_A" "A" "SETUP_B" "B": $runs pairs; prints "wall_a cpu_a wall_b cpu_b ratio", the
# medians in ms and the median of the pairs' ratios b/a.
pair() {
  local sa=$1 a=$2 sb=$3 b=$4
  for _ in $(seq "$runs"); do
    echo "$(eval run "'$sa'" "$a") $(eval run "'$sb'" "$b")"
  done | awk '
    function median(v, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    { a[NR] = $1; ca[NR] = $2 + $3; b[NR] = $4; cb[NR] = $5 + $6; r[NR] = $4 / $1 }
    END { printf "%.2f %.2f %.2f %.2f %.2f\n", median(a, NR) / 1000, median(ca, NR) / 1000,
                 median(b, NR) / 1000, median(cb, NR) / 1000, median(r, NR) }'
}

# Peak resident size in KiB of one run.
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }
# Peak RssAnon in KiB of one run, which must succeed.
anon_kib() {
  "$bin/peak_anon" -o "$work/anon" "$@" >/dev/null 2>&1 || { echo "pages: $* failed" >&2; exit 1; }
  cat "$work/anon"
}
# inv R: 1 / R with two decimals; mul A B: A * B.
inv() { awk -v r="$1" 'BEGIN { printf "%.2f", 1 / r }'; }
mul() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a * b }'; }

q=$bin/qzt f=$bin/io_floor
fmt_c='%-10s %5s %4s %7s %7s %7s %7s %7s %7s %6s %7s %7s %6s %7s %6s %8s %8s\n'
fmt_d='%-10s %5s %4s %7s %7s %7s %7s %6s %7s %7s %6s %7s %6s %8s %8s\n'
compress=$(printf "$fmt_c" page cores load "BMP KB" "QZT KB" qzt cpu "lz4 -1" cpu ratio "zstd -1" cpu ratio floor "x fl" "peak KiB" "anon KiB")
restore=$(printf "$fmt_d" page cores load "qzt -d" cpu "zstd -d" cpu ratio "lz4 -d" cpu ratio floor "x fl" "peak KiB" "anon KiB")
chart_data=$work/chart.dat
: >"$chart_data"
# measure PAGE CORES LOAD: one row of each table, on the affinity CORES (1 or 4 cores).
measure() {
  local p=$1 n=$2 load=$3 set
  [ "$n" = 1 ] && set=$one || set=$four
  taskset -pc "$set" $BASHPID >/dev/null
  local bmp=$work/in/$p.bmp
  cd "$work/in"
  rm -f "$p.qzt"
  "$q" "$p.bmp" >/dev/null
  local qsize bsize
  qsize=$(stat -c %s "$p.qzt")
  bsize=$(stat -c %s "$bmp")
  local rm_q="rm -f $p.qzt" c_q c_qc c_lz4 c_lz4c r_lz4 c_zst c_zstc r_zst c_fl r_fl
  read -r c_q c_qc c_lz4 c_lz4c r_lz4 < <(pair "$rm_q" "$q $p.bmp" "rm -f $p.lz4" "lz4 -1 -q $p.bmp $p.lz4")
  read -r _ _ c_zst c_zstc r_zst < <(pair "$rm_q" "$q $p.bmp" "rm -f $p.zst" "zstd -1 -q $p.bmp -o $p.zst")
  read -r _ _ c_fl _ r_fl < <(pair "$rm_q" "$q $p.bmp" "rm -f floor.out" "$f map $p.bmp floor.out $qsize")
  local peak_c=- anon_c=- peak_d=- anon_d=-
  if [ "$load" = idle ]; then
    peak_c=$(rm -f "$p.qzt"; peak_kib "$q" "$p.bmp")
    anon_c=$(rm -f "$p.qzt"; anon_kib "$q" "$p.bmp")
  fi
  cd "$work/out"
  local rm_b="rm -f $p.bmp" d_q d_qc d_zst d_zstc s_zst d_lz4 d_lz4c s_lz4 d_fl s_fl
  read -r d_q d_qc d_zst d_zstc s_zst < <(pair "$rm_b" "$q -d ../in/$p.qzt" "rm -f z.bmp" "zstd -d -q ../in/$p.zst -o z.bmp")
  read -r _ _ d_lz4 d_lz4c s_lz4 < <(pair "$rm_b" "$q -d ../in/$p.qzt" "rm -f l.bmp" "lz4 -d -q ../in/$p.lz4 l.bmp")
  read -r _ _ d_fl _ s_fl < <(pair "$rm_b" "$q -d ../in/$p.qzt" "rm -f floor.out" "$f stream floor.out $bsize")
  cmp "$p.bmp" "$bmp"
  cmp z.bmp "$bmp"
  cmp l.bmp "$bmp"
  if [ "$load" = idle ]; then
    peak_d=$(rm -f "$p.bmp"; peak_kib "$q" -d "../in/$p.qzt")
    anon_d=$(rm -f "$p.bmp"; anon_kib "$q" -d "../in/$p.qzt")
    cmp "$p.bmp" "$bmp"
  fi
  # Against the floor the ratio is qzt / floor: the inverse of the pairs' median.
  local f_c f_d
  f_c=$(inv "$r_fl")
  f_d=$(inv "$s_fl")
  printf "C $fmt_c" "$p" "$n" "$load" $((bsize / 1000)) $((qsize / 1000)) "$c_q" "$c_qc" "$c_lz4" "$c_lz4c" "$r_lz4" \
    "$c_zst" "$c_zstc" "$r_zst" "$c_fl" "$f_c" "$peak_c" "$anon_c"
  printf "D $fmt_d" "$p" "$n" "$load" "$d_q" "$d_qc" "$d_zst" "$d_zstc" "$s_zst" "$d_lz4" "$d_lz4c" "$s_lz4" "$d_fl" "$f_d" \
    "$peak_d" "$anon_d"
  # The chart: each program's time over the floor's (a peer's: its ratio to qzt times qzt's).
  echo "compress $n $load $p $f_c $(mul "$f_c" "$r_lz4") $(mul "$f_c" "$r_zst")" >>"$chart_data"
  echo "restore $n $load $p $f_d $(mul "$f_d" "$s_lz4") $(mul "$f_d" "$s_zst")" >>"$chart_data"
  rm -f "$work/out/"*.bmp "$work/in/$p".{lz4,zst} "$work/in/floor.out" "$work/out/floor.out"
}
load_avg=$(cut -d' ' -f1-3 /proc/loadavg)
for load in $loads; do
  if [ "$load" = busy ]; then
    for c in "${cores[@]}"; do
      taskset -c "$c" bash -c "end=\$((SECONDS + $load_seconds)); while ((SECONDS < end)); do :; done" &
      busy+=($!)
    done
  fi
  for p in $pages; do
    for n in 1 4; do
      rows=$(measure "$p" "$n" "$load")
      compress+=$'\n'$(sed -n 's/^C //p' <<<"$rows")
      restore+=$'\n'$(sed -n 's/^D //p' <<<"$rows")
    done
  done
  stop_busy
done

# The memory table: one page at a time, removed before the next is rendered.
fmt_m='%-10s %10s %10s %9s %9s %9s %9s\n'
mem_table=$(printf "$fmt_m" page "BMP KB" "QZT KB" "c anon" "d anon" "c peak" "d peak")
cd "$work/mem"
for p in $memory; do
  page "$p" "$work/mem"
  a_c=$(rm -f "$p.qzt"; anon_kib "$q" "$p.bmp")
  r_c=$(rm -f "$p.qzt"; peak_kib "$q" "$p.bmp")
  mkdir -p out && cd out
  a_d=$(rm -f "$p.bmp"; anon_kib "$q" -d "../$p.qzt")
  cmp "$p.bmp" "../$p.bmp"
  r_d=$(rm -f "$p.bmp"; peak_kib "$q" -d "../$p.qzt")
  cmp "$p.bmp" "../$p.bmp"
  cd ..
  mem_table+=$'\n'$(printf "$fmt_m" "$p" $(($(stat -c %s "$p.bmp") / 1000)) $(($(stat -c %s "$p.qzt") / 1000)) \
    "$a_c" "$a_d" "$r_c" "$r_d")
  rm -rf "${work:?}/mem/"*
done
echo "whole runs, medians of $runs paired runs in ms; $(nproc) cores (nproc), runs on cores $one (1) and $four (4);"
echo "load average $load_avg before the runs; $(lz4 -V 2>&1 | head -1 | sed 's/ by.*//;s/^\*\*\* //'); $(zstd -V | sed 's/^\*\*\* //;s/, by.*//')"
echo "load: idle, or busy (each of the four cores runs a busy loop of its own); cpu = user + system ms"
echo "ratio = peer time / qzt time, pair by pair (above 1: qzt is faster); x fl = qzt time / floor time"
echo
echo "compress: qzt page.bmp; floor: map the BMP, read it, write the QZT's size"
echo "$compress"
echo
echo "restore: qzt -d page.qzt; floor: write the BMP's size in blocks of 1 MiB"
echo "$restore"
if [ -n "$memory" ]; then
  echo
  echo "memory: peak RssAnon (anon, exact, file pages not counted) and peak resident size in KiB of one run;"
  echo "c = qzt page.bmp, d = qzt -d page.qzt; $(tail -n 1 "$work/self-test.txt")"
  echo "$mem_table"
fi

# The chart: for each direction and column, qzt and each peer per page as time / floor time.
if [ -n "$chart" ]; then
  panels=()
  for op in compress restore; do
    for load in $loads; do
      for n in 1 4; do
        d=$work/chart-$op-$n-$load.dat
        awk -v op=$op -v n=$n -v l=$load '$1 == op && $2 == n && $3 == l { print $4, $5, $6, $7 }' "$chart_data" >"$d"
        panels+=("$op, $n core$([ "$n" = 1 ] || echo s)$([ "$load" = idle ] || echo ', cores busy')|$d")
      done
    done
  done
  cols=$(( ${#panels[@]} / 2 ))
  {
    echo "set terminal pngcairo size $((cols * 420)),760 font 'sans,10'"
    echo "set output '$chart'"
    echo "set multiplot layout 2,$cols title 'qzt and its peers: time / I/O floor time (lower is faster), medians of $runs paired runs'"
    echo "set style data histograms; set style histogram clustered gap 1; set style fill solid 0.8 border -1"
    echo "set boxwidth 0.9; set grid ytics; set yrange [0:*]; set xtics rotate by -30 scale 0"
    echo "set key outside top center horizontal"
    echo "set ylabel 'x floor'"
    for pn in "${panels[@]}"; do
      echo "set title '${pn%%|*}'"
      echo "plot '${pn#*|}' using 2:xtic(1) title 'qzt' lc rgb '#1f77b4', '' using 3 title 'lz4' lc rgb '#ff7f0e', '' using 4 title 'zstd' lc rgb '#2ca02c'"
    done
    echo "unset multiplot"
  } >"$work/chart.gp"
  gnuplot "$work/chart.gp"
  echo
  echo "chart: $chart"
fi
