#!/usr/bin/env bash
# Builds the image libraries that the Win32 plug-ins link statically (libpng, libjpeg-turbo,
# giflib, libtiff, libwebp) from Debian's source packages with the mingw-w64 i686 toolchain;
# zlib is Debian's libz-mingw-w64-dev. Usage: win32-libs.sh [FOLDER] (build/win32-libs by
# default). Only the libraries are built (no tools, tests or documentation), each in parallel,
# each into FOLDER/<source package>-<version>/ with its headers and static library. A library
# already built for that version is not built again. FOLDER/libs.cmake names the folders for
# the Win32 CMake build.
#
# The version is the one of the native -dev package installed, so that both builds decode with
# the same library; when the archive no longer serves that source, the newest one it serves.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/win32-libs}")
jobs=$(nproc)
mkdir -p "$out"
cd "$out"

sysroot=/usr/i686-w64-mingw32
toolchain=$root/cmake/mingw-w64-i686.cmake
export CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar RANLIB=i686-w64-mingw32-ranlib
# Release code without the emulator (nothing built here is run).
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CROSSCOMPILING_EMULATOR= -DBUILD_SHARED_LIBS=OFF
  -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include")

# Source version to build: the native -dev package's, else the newest the archive serves.
fetch_source() {  # source package, native binary package; prints the version fetched
  local src=$1 bin=$2 want v
  want=$(dpkg-query -W -f='${source:Version}' "$bin" 2>/dev/null || true)
  for v in $want $(apt-cache showsrc "$src" 2>/dev/null | sed -n 's/^Version: //p' | sort -rV); do
    if [ -e "$src-$v.stamp" ]; then echo "$v"; return 0; fi
    rm -rf "fetch-$src"; mkdir "fetch-$src"
    if (cd "fetch-$src" && apt-get source -q --download-only "$src=$v" >/dev/null 2>&1); then
      echo "$v"; return 0
    fi
  done
  echo "win32-libs: no source of $src can be fetched (is the deb-src entry there?)" >&2
  return 1
}

unpack() {  # source package, version: unpacks into src-<package>, patches applied
  local src=$1 v=$2
  rm -rf "src-$src"
  (cd "fetch-$src" && dpkg-source -q -x --no-check ./*.dsc "../src-$src" >/dev/null)
}

build_png() {
  cmake -S src-libpng1.6 -B "b-libpng1.6" "${cmake_common[@]}" -DCMAKE_INSTALL_PREFIX="$1" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF >/dev/null
  cmake --build b-libpng1.6 -j "$jobs" --target png_static >/dev/null
  mkdir -p "$1/include" "$1/lib"
  cp src-libpng1.6/png.h src-libpng1.6/pngconf.h b-libpng1.6/pnglibconf.h "$1/include/"
  cp b-libpng1.6/libpng16.a "$1/lib/libpng.a"
}

# SIMD off: the plug-ins decode one picture per run, the plain C path gives the same pixels,
# and it spares the assembler and its build.
build_jpeg() {
  cmake -S src-libjpeg-turbo -B b-libjpeg-turbo "${cmake_common[@]}" -DCMAKE_INSTALL_PREFIX="$1" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF >/dev/null
  cmake --build b-libjpeg-turbo -j "$jobs" --target jpeg-static >/dev/null
  mkdir -p "$1/include" "$1/lib"
  cp src-libjpeg-turbo/jpeglib.h src-libjpeg-turbo/jerror.h src-libjpeg-turbo/jmorecfg.h \
    b-libjpeg-turbo/jconfig.h "$1/include/"
  cp b-libjpeg-turbo/libjpeg.a "$1/lib/libjpeg.a"
}

# giflib has only a Makefile that also builds its tools: the library's own sources, compiled here.
build_gif() {
  local f objs=()
  mkdir -p b-giflib "$1/include" "$1/lib"
  for f in dgif_lib egif_lib gifalloc gif_err gif_hash openbsd-reallocarray; do
    $CC -O2 -c "src-giflib/$f.c" -o "b-giflib/$f.o" &
    objs+=("b-giflib/$f.o")
  done
  wait
  rm -f "$1/lib/libgif.a"
  $AR rcs "$1/lib/libgif.a" "${objs[@]}"
  cp src-giflib/gif_lib.h "$1/include/"
}

# libtiff with its own codecs (PackBits, LZW, CCITT and the rest) and zlib for Deflate; no
# other outside codec.
build_tiff() {
  cmake -S src-tiff -B b-tiff "${cmake_common[@]}" -DCMAKE_INSTALL_PREFIX="$1" \
    -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
    -Dzlib=ON -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
    -Dlibdeflate=OFF -Dpixarlog=OFF -Dsphinx=OFF >/dev/null
  cmake --build b-tiff -j "$jobs" --target tiff >/dev/null
  mkdir -p "$1/include" "$1/lib"
  cp src-tiff/libtiff/tiff.h src-tiff/libtiff/tiffio.h src-tiff/libtiff/tiffvers.h \
    b-tiff/libtiff/tiffconf.h "$1/include/"
  cp b-tiff/libtiff/libtiff.a "$1/lib/libtiff.a"
}

build_webp() {
  cmake -S src-libwebp -B b-libwebp "${cmake_common[@]}" -DCMAKE_INSTALL_PREFIX="$1" \
    -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF -DWEBP_USE_THREAD=OFF >/dev/null
  cmake --build b-libwebp -j "$jobs" --target webp >/dev/null
  mkdir -p "$1/include/webp" "$1/lib"
  cp src-libwebp/src/webp/decode.h src-libwebp/src/webp/encode.h src-libwebp/src/webp/types.h \
    "$1/include/webp/"
  cp b-libwebp/libwebp.a "$1/lib/libwebp.a"
  if [ -f b-libwebp/libsharpyuv.a ]; then cp b-libwebp/libsharpyuv.a "$1/lib/"; fi
}

# package, native -dev package, build function, CMake variable
libs=(
  "libpng1.6 libpng-dev build_png PNG"
  "libjpeg-turbo libjpeg62-turbo-dev build_jpeg JPEG"
  "giflib libgif-dev build_gif GIF"
  "tiff libtiff-dev build_tiff TIFF"
  "libwebp libwebp-dev build_webp WEBP"
)

build_one() {  # one line of the table above; sets the line of libs.cmake in lib-<var>.cmake
  local src bin fn var v dir
  read -r src bin fn var <<<"$1"
  v=$(fetch_source "$src" "$bin")
  dir=$out/$src-${v//:/_}
  if [ ! -e "$src-$v.stamp" ]; then
    echo "win32-libs: building $src $v"
    unpack "$src" "$v"
    rm -rf "$dir" "b-$src"
    if ! "$fn" "$dir" >"log-$src.txt" 2>&1; then
      cat "log-$src.txt" >&2
      return 1
    fi
    cp "src-$src/debian/copyright" "$dir/copyright"
    rm -rf "src-$src" "b-$src" "fetch-$src"
    touch "$src-$v.stamp"
  fi
  echo "set(MIRTAL_W32_${var}_DIR \"$dir\")" >"lib-$var.cmake"
}

pids=()
for line in "${libs[@]}"; do
  build_one "$line" &
  pids+=($!)
done
rc=0
for p in "${pids[@]}"; do wait "$p" || rc=1; done
[ $rc = 0 ] || { echo "win32-libs: a library failed to build" >&2; exit 1; }
cat lib-*.cmake >libs.cmake.new
if ! cmp -s libs.cmake.new libs.cmake; then mv libs.cmake.new libs.cmake; else rm libs.cmake.new; fi
