#!/usr/bin/env bash
# Configures and builds the native and the Win32 build (build/native, build/win32), with
# "--sanitize" also the native sanitizer build (build/sanitize), with "--tsan" the
# ThreadSanitizer build of the threaded codec's tests (build/tsan) and with "--fuzz" the
# libFuzzer targets (build/fuzz, clang), each from its preset in CMakePresets.json. Every flag is
# checked before anything is built.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/build.sh [--sanitize] [--fuzz] [-j N | --jobs N | --jobs=N] [--help]
Builds build/native and build/win32, and with the flags also:
  --sanitize     build/sanitize (native, address and undefined-behaviour sanitizers)
  --tsan         build/tsan (native, ThreadSanitizer, the threaded codec's tests only)
  --fuzz         build/fuzz (clang, the libFuzzer targets)
  -j, --jobs N   parallel compile jobs (default: the number of processors)
  --help         this text
EOF
}

jobs=$(nproc) sanitize='' tsan='' fuzz=''
while [ $# -gt 0 ]; do
  case $1 in
    --help|-h) usage; exit 0 ;;
    --sanitize) sanitize=1 ;;
    --tsan) tsan=1 ;;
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

# Each build folder is configured from its preset in CMakePresets.json. When the presets file
# is newer than a folder's cache (or the folder was never configured), CMake configures it
# afresh (--fresh), so that an option removed from a preset does not linger in the cache.
configure() {  # preset name
  local preset=$1 dir=build/$1
  if [ ! -f "$dir/build.ninja" ] || [ CMakePresets.json -nt "$dir/CMakeCache.txt" ]; then
    cmake --preset "$preset" --fresh >/dev/null
  fi
  cmake --build --preset "$preset" -j "$jobs"
}

configure native
configure win32
if [ -n "$sanitize" ]; then
  configure sanitize
fi
if [ -n "$tsan" ]; then
  configure tsan
fi
if [ -n "$fuzz" ]; then
  configure fuzz
fi
