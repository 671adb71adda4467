#!/usr/bin/env bash
# Installs the Debian packages that the builds, the tests and the demo need, when any is
# missing. Needs root (or sudo); does nothing when everything is there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev googletest
  libcups2-dev cups cups-daemon cups-client cups-ipp-utils
  libstb-dev zlib1g-dev liblz4-dev libzstd-dev lz4 zstd
  g++-mingw-w64-i686
  wine wine32:i386 libcups2:i386
  clang libclang-rt-14-dev
  imagemagick
  groff-base man-db dpkg-dev unzip
  time
  ghostscript epstool
  texlive-latex-base texlive-latex-recommended texlive-binaries
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "setup: installing ${missing[*]:-(package lists only)}"
  as_root apt-get update -q
  [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
