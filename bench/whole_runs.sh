#!/usr/bin/env bash
# Times whole runs on a 600-dpi A4 page of line art (written by qzt_bench): "qzt page.bmp" and
# "qzt -d page.qzt" against "gzip -1 -c page.bmp" and "gunzip -c page.bmp.gz", best of several
# runs each, and the peak memory (maximum resident size) of both qzt runs. Run by hand, after
# scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$PWD/build/native/bin
runs=${RUNS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$bin/qzt_bench" --write-page page.bmp
mkdir back
gzip -1 -c page.bmp >page.bmp.gz

best() {  # command...: the best wall time in microseconds over $runs runs
  local best=-1 t0 t1 t
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    t=$(( (t1 - t0) / 1000 ))
    if [ "$best" -lt 0 ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}
restore() { rm -f back/page.bmp; (cd back && "$bin/qzt" -d ../page.qzt); }
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }

size=$(stat -c %s page.bmp)
t_qzt=$(best "$bin/qzt" page.bmp)
t_gzip=$(best gzip -1 -c page.bmp)
t_restore=$(best restore)
t_gunzip=$(best gunzip -c page.bmp.gz)
cmp page.bmp back/page.bmp
m_qzt=$(peak_kib "$bin/qzt" page.bmp)
rm -f back/page.bmp
m_restore=$(cd back && peak_kib "$bin/qzt" -d ../page.qzt)

us() { printf '%8.2f ms' "$(echo "$1 / 1000" | bc -l)"; }
echo "page.bmp: $size bytes, page.qzt: $(stat -c %s page.qzt) bytes, page.bmp.gz: $(stat -c %s page.bmp.gz) bytes"
echo "qzt page.bmp        $(us "$t_qzt")"
echo "gzip -1 -c page.bmp $(us "$t_gzip")   qzt/gzip $(echo "scale=2; $t_qzt / $t_gzip" | bc)"
echo "qzt -d page.qzt     $(us "$t_restore")"
echo "gunzip -c           $(us "$t_gunzip")   qzt -d/gunzip $(echo "scale=2; $t_restore / $t_gunzip" | bc)"
limit=$(( (21 * size / 10) / 1024 + 4096 ))
echo "peak memory: qzt $m_qzt KiB, qzt -d $m_restore KiB (limit 2.1 x BMP + 4 MiB = $limit KiB)"
