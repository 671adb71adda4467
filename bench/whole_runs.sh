#!/usr/bin/env bash
# Times whole runs of qzt on the benchmark's 1-bit A4 line-art page against gzip on the same
# file: "qzt page.bmp" against "gzip -1 -c page.bmp", "qzt -d page.qzt" against "gunzip -c"
# (best of several runs each), and reports the peak memory of both qzt runs.
#
#   bench/whole_runs.sh [BIN_DIR]     BIN_DIR holds qzt and qzt_bench (default build/native/bin)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(cd "${1:-build/native/bin}" && pwd)
runs=${RUNS:-7}
for tool in "$bin/qzt" "$bin/qzt_bench" /usr/bin/time gzip gunzip; do
  command -v "$tool" >/dev/null || { echo "whole_runs: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
"$bin/qzt_bench" --bmp "$work/in/page.bmp"

# best_of SETUP COMMAND: the shortest of $runs runs of the shell command COMMAND, in
# microseconds, each after SETUP. Redirections are made by this shell, so only the program runs.
best_of() {
  local setup=$1 cmd=$2 best=
  for _ in $(seq "$runs"); do
    eval "$setup"
    local t0=${EPOCHREALTIME/[.,]/}
    eval "$cmd" >/dev/null
    local t1=${EPOCHREALTIME/[.,]/}
    local us=$(( t1 - t0 ))
    if [ -z "$best" ] || [ "$us" -lt "$best" ]; then best=$us; fi
  done
  echo "$best"
}

# Peak resident size in KiB of one run of COMMAND.
peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'; }

cd "$work/in"
t_qzt=$(best_of 'rm -f page.qzt' '"$bin/qzt" page.bmp')
t_gz=$(best_of 'rm -f page.bmp.gz' 'gzip -1 -c page.bmp > page.bmp.gz')
cd "$work/out"
t_unqzt=$(best_of 'rm -f page.bmp' '"$bin/qzt" -d ../in/page.qzt')
cmp page.bmp ../in/page.bmp
t_gunzip=$(best_of 'rm -f page.bmp' 'gunzip -c ../in/page.bmp.gz > page.bmp')
cmp page.bmp ../in/page.bmp

rm -f page.bmp
m_restore=$(peak_kib "$bin/qzt" -d ../in/page.qzt)
cd "$work/in"
rm -f page.qzt
m_compress=$(peak_kib "$bin/qzt" page.bmp)

bmp=$(stat -c %s page.bmp)
qzt=$(stat -c %s page.qzt)
gz=$(stat -c %s page.bmp.gz)
limit_kib=$(( (bmp * 21 / 10) / 1024 + 4096 ))

ms() { printf '%d.%03d' $(( $1 / 1000 )) $(( $1 % 1000 )); }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "whole runs on a 1-bit A4 page at 600 dpi, best of $runs; $(nproc) cores (nproc)"
printf '%-26s %10s %12s\n' run ms "bytes out"
printf '%-26s %10s %12s\n' "qzt page.bmp" "$(ms "$t_qzt")" "$qzt"
printf '%-26s %10s %12s\n' "gzip -1 -c page.bmp" "$(ms "$t_gz")" "$gz"
printf '%-26s %10s %12s\n' "qzt -d page.qzt" "$(ms "$t_unqzt")" "$bmp"
printf '%-26s %10s %12s\n' "gunzip -c page.bmp.gz" "$(ms "$t_gunzip")" "$bmp"
echo "qzt / gzip -1: $(ratio "$t_qzt" "$t_gz");  qzt -d / gunzip: $(ratio "$t_unqzt" "$t_gunzip")"
echo "peak memory (KiB): compress $m_compress, restore $m_restore;" \
  "BMP $bmp bytes, 2.1 x BMP + 4 MiB = $limit_kib KiB"
