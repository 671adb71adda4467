#!/usr/bin/env bash
# Configures and builds the native and the Win32 build (build/native, build/win32), and with
# "--sanitize" also the native sanitizer build (build/sanitize).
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
if [ "${1:-}" = --sanitize ]; then
  configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMIRTAL_SANITIZE=ON -DMIRTAL_BENCH=OFF
fi
