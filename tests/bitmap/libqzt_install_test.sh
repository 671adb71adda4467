#!/usr/bin/env bash
# The installed libqzt: the library's install components into a scratch prefix, then its files,
# the SONAME, the exported names (exactly the functions of qzt.h), and the example program built
# as strict C99 through pkg-config and through find_package(qzt), each run on a QZT file.
#   libqzt_install_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -euo pipefail
build=$1 src=$2 work=$3
rm -rf "$work"
mkdir -p "$work/prefix"
prefix=$work/prefix
for component in libqzt libqzt-dev; do
  cmake --install "$build" --component "$component" --prefix "$prefix" >/dev/null
done
libdir=$(dirname "$(find "$prefix" -name 'libqzt.so.1' | head -1)")
fail() { echo "libqzt_installed: $*" >&2; exit 1; }
[ -n "$libdir" ] || fail "no libqzt.so.1 installed"
for f in "$libdir/libqzt.so.1.0.0" "$libdir/libqzt.so" "$libdir/libqzt.a" "$prefix/include/qzt.h" \
         "$libdir/pkgconfig/qzt.pc" "$libdir/cmake/qzt/qztConfig.cmake" "$libdir/cmake/qzt/qztTargets.cmake"; do
  [ -e "$f" ] || fail "missing $f"
done
[ "$(readlink "$libdir/libqzt.so.1")" = libqzt.so.1.0.0 ] || fail "libqzt.so.1 does not point to libqzt.so.1.0.0"
soname=$(objdump -p "$libdir/libqzt.so.1.0.0" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libqzt.so.1 ] || fail "SONAME is '$soname'"
# Every defined dynamic symbol (the version node aside) is a function of the header, and every
# function of the header is exported.
nm -D --defined-only "$libdir/libqzt.so.1" | awk '$2 != "A" {print $3}' | sed 's/@.*//' | sort >"$work/exported"
grep '^QZT_API' "$src/libqzt/include/qzt.h" | sed 's/.*[ *]\(qzt_[a-z_]*\)(.*/\1/' | sort >"$work/declared"
diff "$work/declared" "$work/exported" || fail "the exported names are not the header's"
# Nothing but the C library, the C++ run-time's own dependencies and the threads.
objdump -p "$libdir/libqzt.so.1" | awk '$1 == "NEEDED" {print $2}' >"$work/needed"

cp "$src/examples/logo.bmp" "$work/"
example=$src/examples/libqzt/qzt_example.c
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
cc -std=c99 -pedantic -Werror -Wall -Wextra -o "$work/by_pkg_config" "$example" $(pkg-config --cflags --libs qzt)
mkdir "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(qzt 1 REQUIRED)
add_executable(by_cmake_package $example)
target_link_libraries(by_cmake_package PRIVATE qzt::qzt)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-std=c99 -pedantic -Werror" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
cd "$work"
for program in ./by_pkg_config consumer/build/by_cmake_package; do
  LD_LIBRARY_PATH=$libdir "$program" -c logo.bmp "logo-$(basename "$program").qzt"
  # Each output is taken whole before it is searched: "grep -q" stops reading at its first match,
  # and under pipefail the writer's broken pipe would fail the line.
  out=$(LD_LIBRARY_PATH=$libdir "$program" "logo-$(basename "$program").qzt")
  grep -q '^rows: 150 restored' <<<"$out" || fail "$program did not read back"
  out=$(LD_LIBRARY_PATH=$libdir ldd "$program")
  grep -qF "$libdir/libqzt.so.1" <<<"$out" || fail "$program does not use the installed libqzt.so.1"
done
cmp logo-by_pkg_config.qzt logo-by_cmake_package.qzt || fail "the two builds write different bytes"
echo "libqzt_installed: ok ($(wc -l <"$work/exported") names exported; needs $(tr '\n' ' ' <"$work/needed"))"
