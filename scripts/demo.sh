#!/usr/bin/env bash
# Installs what is missing, builds both targets and runs the programs' main jobs on the shipped
# examples in build/demo (natively, then the Win32 programs under Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
. scripts/wine-env.sh

demo=build/demo
rm -rf "$demo" && mkdir -p "$demo/native" "$demo/win32"
cp -r examples/. "$demo/native/"
cp -r examples/. "$demo/win32/"

show() {  # prints the command, runs it, ends its output with a line end, notes a failure
  echo "\$ $*"; local s=0; "$@" || s=$?; echo; [ $s = 0 ] || echo "(exit status $s)"
}

native=$PWD/build/native/bin
win=$PWD/build/win32/bin
wine_start
for target in native win32; do
  echo "== $target"
  (
    cd "$demo/$target"
    # shellcheck disable=SC2034  # v, q and l are used by demo-steps.sh
    if [ $target = native ]; then v=("$native/vandro"); q=("$native/qzt"); l=("$native/lumsen")
    else v=(wine "$win/vandro.exe"); q=(wine "$win/qzt.exe"); l=(wine "$win/lumsen.exe"); fi
    # shellcheck source=scripts/demo-steps.sh
    . ../../../scripts/demo-steps.sh
  )
done
wine_stop
