#!/usr/bin/env bash
# Files of more than 2 GiB through qzt (in the Win32 build the 32-bit qzt.exe under Wine):
# make_large_bmp writes a sparse 24-bit BMP of 2160000054 bytes (20000 x 36000 pixels, patterned
# rows at both ends and across the 2 GiB offset, holes elsewhere); qzt compresses it and qzt -d
# must give it back byte for byte. make_large_bmp also writes a stored QZT file of the same
# picture (sparse too), which qzt -d must restore byte for byte. qzt -v and -b must describe the
# BMP and both QZT files with the figures of their headers and the QZT files' 64-bit sizes.
# Needs about 2.3 GB of free disk for a restored BMP (removed as soon as it is compared); with
# less it fails in CI (CI=true) and otherwise skips (status 77). All its files are removed at
# the end, also after a failure.
# Usage: large_bmp_test.sh <work folder> <make_large_bmp> <qzt command...>
set -euo pipefail
work=$1 gen=$2
shift 2
qzt=("$@")
width=20000 height=36000
bmp_size=$((54 + width * 3 * height))

mkdir -p "$work"
work=$(cd "$work" && pwd)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP
rm -rf "${work:?}"/*
need=$((bmp_size + 150 * 1000 * 1000))
avail=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
if [ "$avail" -lt "$need" ]; then
  echo "large_bmp: $((avail / 1000000)) MB free in $work, $((need / 1000000)) MB needed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
fi
cd "$work"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# run EXPECTED_STATUS OUT COMMAND...: the command's output (without CRs) in OUT.
run() {
  local want=$1 out=$2 rc=0
  shift 2
  "$@" >"$out.raw" 2>&1 || rc=$?
  tr -d '\r' <"$out.raw" >"$out"
  rm -f "$out.raw"
  [ "$rc" = "$want" ] || { fail "$* exited with $rc, not $want:"; cat "$out"; }
}
same_text() {  # what, file, expected text
  if [ "$(tr -d '\r' <"$2")" != "$3" ]; then
    fail "$1:"
    diff <(printf '%s\n' "$3") "$2" || true
  fi
}
# The information lines the format's rules give: the BMP's size field, then for a QZT file its
# size with the ratio size x 1000 / BMP size cut to one decimal.
info() {  # QZT size (0: none)
  printf 'BMP file size: %9d\n' "$bmp_size"
  if [ "$1" != 0 ]; then
    local r=$(($1 * 1000 / bmp_size))
    printf 'QZT file size: %9d (Reduced to %d.%d%%)\n' "$1" $((r / 10)) $((r % 10))
  fi
  printf 'Image size   : %d x %d (16777216 colors with pallet size=0)' "$width" "$height"
}
box="%%BoundingBox: 0 0 $width $height"
box600="%%BoundingBox: 0 0 33.333333in 60.000000in"

[ "$("$gen" big.bmp "$width" "$height")" = "$bmp_size" ] || { echo "make_large_bmp failed"; exit 1; }
# The stored QZT file: the headers of the QZT file that qzt makes of the picture's first rows,
# as big.bmp in a folder of its own.
mkdir first
"$gen" first/big.bmp "$width" 16 >/dev/null
(cd first && run 0 out.c "${qzt[@]}" big.bmp)
stored_size=$("$gen" --stored first/big.qzt stored.qzt "$width" "$height")
[ "$stored_size" -gt $((1 << 31)) ] || fail "stored.qzt has only $stored_size bytes"
rm -rf first

# The BMP compressed, described and restored.
run 0 out.c "${qzt[@]}" big.bmp
same_text "qzt big.bmp" out.c "big.bmp-> big.qzt"
qzt_size=$(stat -c %s big.qzt)
run 0 out.v "${qzt[@]}" -v big.qzt
same_text "qzt -v big.qzt" out.v "$(info "$qzt_size")"
run 0 out.b "${qzt[@]}" -b big.qzt
same_text "big.bb of big.qzt" big.bb "$(printf '%s\n%%%% big.qzt' "$box")"
mkdir coded && cd coded
run 0 out.d "${qzt[@]}" -d ../big.qzt
same_text "qzt -d big.qzt" out.d "-> big.bmp"
cmp big.bmp ../big.bmp || fail "the BMP restored from big.qzt differs"
cd ..
rm -rf coded big.qzt

# Information and boxes of the BMP and of the stored QZT file.
run 0 out.v "${qzt[@]}" -v big.bmp
same_text "qzt -v big.bmp" out.v "$(info 0)"
run 0 out.b "${qzt[@]}" -b big.bmp
same_text "qzt -b big.bmp" out.b "-> big.bb"
same_text "big.bb of big.bmp" big.bb "$(printf '%s\n%%%% big.bmp' "$box")"
run 0 out.v "${qzt[@]}" -v stored.qzt
same_text "qzt -v stored.qzt" out.v "$(info "$stored_size")"
run 0 out.b "${qzt[@]}" -b:600 stored.qzt
same_text "stored.bb" stored.bb "$(printf '%s\n%%%% stored.qzt(600 dpi)' "$box600")"

# The stored QZT file restored: the BMP again, byte for byte.
mkdir stored && cd stored
run 0 out.d "${qzt[@]}" -d ../stored.qzt
same_text "qzt -d stored.qzt (no confirmation for a stored file)" out.d ""
cmp big.bmp ../big.bmp || fail "the BMP restored from stored.qzt differs"
rm -f big.bmp
cd ..

# An EPS file whose binary header puts the PostScript section past the 2 GiB offset (a sparse
# file of 2.15 GB): its box, and the section cut out, with the original kept as the backup.
ps='%!PS-Adobe-3.0 EPSF-3.0
%%BoundingBox: 1 2 3 4
showpage'
printf '%s\n' "$ps" >ps.txt
ps_at=$(((1 << 31) + 4096))
le32() { printf "\\x%02x\\x%02x\\x%02x\\x%02x" $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
printf "\xc5\xd0\xd3\xc6$(le32 "$ps_at")$(le32 "$(stat -c %s ps.txt)")$(le32 0)$(le32 0)$(le32 0)$(le32 0)\xff\xff" >big.eps
dd if=ps.txt of=big.eps bs=4096 seek=$((ps_at / 4096)) conv=notrunc status=none
run 0 out.b "${qzt[@]}" -b big.eps
same_text "big.bb of big.eps" big.bb "$(printf '%%%%BoundingBox: 1 2 3 4\n%%%% big.eps')"
run 0 out.p "${qzt[@]}" -p big.eps
same_text "qzt -p big.eps" out.p "$(printf 'Extract PostScript code.\nOriginal file -> big.eps.bak')"
same_text "the section cut out of big.eps" big.eps "$ps"
[ "$(stat -c %s big.eps.bak)" -gt "$ps_at" ] || fail "big.eps.bak is not the original"
rm -f big.eps big.eps.bak ps.txt

[ $failures = 0 ] || { echo "large_bmp: $failures failures"; exit 1; }
echo "large_bmp: $bmp_size bytes compressed to $qzt_size, described and restored; stored QZT of $stored_size bytes described and restored; EPS section past 2 GiB read"
