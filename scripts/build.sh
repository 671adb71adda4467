#!/usr/bin/env bash
# Configures and builds the native and the Win32 build (build/native, build/win32), with
# "--sanitize" also the native sanitizer build (build/sanitize) and with "--fuzz" the libFuzzer
# targets (build/fuzz, clang). Every flag is checked before anything is built. A build folder is
# configured again whenever the options it was made with differ from this script's.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/build.sh [--sanitize] [--fuzz] [-j N | --jobs N | --jobs=N] [--help]
Builds build/native and build/win32, and with the flags also:
  --sanitize     build/sanitize (native, address and undefined-behaviour sanitizers)
  --fuzz         build/fuzz (clang, the libFuzzer targets)
  -j, --jobs N   parallel compile jobs (default: the number of processors)
  --help         this text
EOF
}

jobs=$(nproc) sanitize='' fuzz=''
while [ $# -gt 0 ]; do
  case $1 in
    --help|-h) usage; exit 0 ;;
    --sanitize) sanitize=1 ;;
    --fuzz) fuzz=1 ;;
    -j|--jobs)
      [ $# -ge 2 ] || { echo "build.sh: $1 needs a number" >&2; exit 2; }
      jobs=$2; shift ;;
    --jobs=*) jobs=${1#--jobs=} ;;
    -j[0-9]*) jobs=${1#-j} ;;
    *) echo "build.sh: unknown flag $1 (see scripts/build.sh --help)" >&2; exit 2 ;;
  esac
  shift
done
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "build.sh: the number of jobs must be a positive whole number, not '$jobs'" >&2
  exit 2
fi

# The options a folder was configured with are kept beside its cache; when they differ (or the
# folder was never configured), its cache is dropped and CMake configures it afresh, so that an
# option removed from this script does not linger in the cache.
configure() {  # folder, cmake arguments
  local dir=$1; shift
  local want stamp=$dir/.build-options
  want=$(printf '%s\n' "$@")
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
    rm -f "$dir/CMakeCache.txt"
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    printf '%s\n' "$want" >"$stamp"
  fi
  cmake --build "$dir" -j "$jobs"
}

configure build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure build/win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
if [ -n "$sanitize" ]; then
  configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DMIRTAL_SANITIZE=ON -DMIRTAL_BENCH=OFF
fi
if [ -n "$fuzz" ]; then
  configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRTAL_FUZZ=ON -DMIRTAL_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
