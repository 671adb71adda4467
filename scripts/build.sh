#!/usr/bin/env bash
# Configures and builds the native and the Win32 build (build/native, build/win32), with
# "--sanitize" also the native sanitizer build (build/sanitize) and with "--fuzz" the libFuzzer
# targets (build/fuzz, clang). The flags may be combined.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

configure() {  # folder, extra cmake arguments
  local dir=$1; shift
  [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

configure build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
for flag in "$@"; do
  case $flag in
    --sanitize)
      configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMIRTAL_SANITIZE=ON -DMIRTAL_BENCH=OFF ;;
    --fuzz)
      configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRTAL_FUZZ=ON -DMIRTAL_BENCH=OFF \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ;;
    *) echo "build.sh: unknown flag $flag" >&2; exit 2 ;;
  esac
done
