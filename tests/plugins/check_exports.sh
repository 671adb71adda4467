#!/usr/bin/env bash
# After the plug-in tests: every picture that the -x tests left in the folder must be read by
# ImageMagick with the size its name gives (<width>x<height>-<anything>.<ext>).
set -euo pipefail
dir=$1
if ! command -v identify >/dev/null 2>&1; then
  echo "check_exports: ImageMagick's identify is missing"
  [ "${CI:-}" = true ] && exit 1
  exit 0
fi
count=0 bad=0
for f in "$dir"/*; do
  [ -f "$f" ] || continue
  count=$((count + 1))
  want=${f##*/}
  want=${want%%-*}
  got=$(identify -format '%wx%h' "$f" 2>/dev/null) || got="unreadable"
  if [ "$got" = "$want" ]; then echo "ok $f $got"; else echo "FAIL $f: $got, expected $want"; bad=1; fi
done
if [ "$count" = 0 ] && [ "${CI:-}" = true ]; then echo "check_exports: no pictures to check"; exit 1; fi
exit $bad
