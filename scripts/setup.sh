#!/usr/bin/env bash
# Installs the Debian packages that the builds, the tests and the demo need, when any is
# missing. Needs root (or sudo); does nothing when everything is there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libgtest-dev googletest
  libcups2-dev cups cups-daemon cups-client cups-ipp-utils
  libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev libwebp-dev zlib1g-dev
  libz-mingw-w64-dev liblz4-dev libzstd-dev lz4 zstd
  g++-mingw-w64-i686
  wine wine32:i386 libcups2:i386
  clang libclang-rt-14-dev
  imagemagick libtiff-tools webp netpbm libjpeg-turbo-progs valgrind
  groff-base man-db dpkg-dev unzip lintian mandoc nsis
  time gnuplot-nox
  ghostscript epstool
  texlive-latex-base texlive-latex-recommended texlive-binaries
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin libglib2.0-bin qtbase5-dev shared-mime-info file
)
# `scripts/setup.sh screenshot`: also the X server and viewer of scripts/screenshot.sh (not
# needed by the builds or tests, so CI does without them).
if [ "${1:-}" = screenshot ]; then
  packages+=(xvfb xauth eog dbus-daemon)
fi

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  need_update=1
fi

# The Win32 plug-ins are built from Debian's source packages (scripts/win32-libs.sh): a deb-src
# entry for each Debian archive that the machine installs from, when there is none yet.
src_list=/etc/apt/sources.list.d/mirtal-deb-src.sources
if [ ! -e "$src_list" ] && ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  entries=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && awk 'BEGIN { RS = ""; ORS = "\n\n" }
        /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done
    if [ -f /etc/apt/sources.list ]; then
      sed -nE 's|^deb (\[[^]]*\] )?([^ ]*debian[^ ]*) (.*)$|Types: deb-src\nURIs: \2\nSuites: \3|p' /etc/apt/sources.list |
        awk '/^Suites:/ { n = split($0, w, " "); printf "Suites: %s\nComponents:", w[2]; for (i = 3; i <= n; i++) printf " %s", w[i]; printf "\n\n"; next } { print }'
    fi
  )
  if [ -n "$entries" ]; then
    echo "setup: adding deb-src entries ($src_list)"
    printf '%s\n' "$entries" | as_root tee "$src_list" >/dev/null
    need_update=1
  fi
fi

missing=()
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = 'install ok installed' ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
  echo "setup: installing ${missing[*]:-(package lists only)}"
  as_root apt-get update -q
  [ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
