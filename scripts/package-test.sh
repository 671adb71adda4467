#!/usr/bin/env bash
# Builds the Debian package, the Win32 zip and the Win32 installer and checks them: the package
# with lintian (no tag at all, pedantic and informational ones included), installed and removed
# with a private dpkg database, and unpacked into a scratch root with dpkg -x; the zip's files
# (HTML manuals, ASCII texts with CR LF, the Windows README, no shell scripts), its binaries'
# resources and PE flags, and its programs under Wine; the installer under Wine, silently:
# installed, run, uninstalled, and nothing of it left. Each program runs from there (qzt with
# its plug-ins). Prints one "package: N passed, N failed" line; exits non-zero on failure.
# Expects build/native and build/win32 to be built (scripts/build.sh) and the Wine server of
# scripts/wine-env.sh to be running for the Win32 half (wine_start).
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/wine-env.sh
top=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

check() {  # description, expected status, command...
  local what=$1 want=$2; shift 2
  local out status
  out=$("$@" 2>&1 </dev/null); status=$?
  if [ "$status" = "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what (status $status, expected $want)"
    printf '%s\n' "$out" | head -n 20
  fi
}
check_grep() {  # description, pattern, command...
  local what=$1 pattern=$2; shift 2
  local out
  out=$("$@" 2>&1 </dev/null)
  if grep -q -- "$pattern" <<<"$out"; then passed=$((passed + 1))
  else failed=$((failed + 1)); echo "FAILED: $what (no '$pattern' in the output)"; fi
}

# Every line of the file ends with CR LF.
crlf_only() { [ -s "$1" ] && [ "$(grep -c $'\r$' "$1")" = "$(wc -l <"$1")" ] && [ -z "$(tail -c 1 "$1")" ]; }
# Nothing printed by the command.
prints_nothing() { [ -z "$("$@" 2>/dev/null | tr -d '\r')" ]; }

# --- Debian package ---------------------------------------------------------------------------
rm -f build/native/*.deb
(cd build/native && cpack -G DEB >/dev/null 2>&1)
deb=$(ls build/native/mirtal-tools_*.deb 2>/dev/null | head -n 1)
check "the Debian package is built" 0 test -n "$deb"
if [ -n "$deb" ]; then
  root=$scratch/root
  check "dpkg -x unpacks the package" 0 dpkg -x "$deb" "$root"
  check_grep "the package depends on libcups2 once" "^1$" \
    sh -c "dpkg-deb -f '$deb' Depends | grep -o 'libcups2\\b' | wc -l"
  check "lintian finds no error or warning" 0 lintian --fail-on error,warning "$deb"
  # Not even an informational or pedantic tag: the hardening flags, no .comment section, and
  # every override (doc/mirtal-tools.lintian-overrides) still matching.
  check "lintian --pedantic -I shows no tag" 0 prints_nothing lintian --pedantic -I "$deb"
  # What the fortify override relies on: every C and C++ object of the native build is compiled
  # with the hardening flags.
  compile_flags() { awk '/^build /{ c = ($0 ~ /_COMPILER__/) } c && /^  FLAGS = /' build/native/build.ninja; }
  check_grep "the native build has compile lines" "^  FLAGS = " compile_flags
  check "every native compile has _FORTIFY_SOURCE and the stack protector" 0 prints_nothing \
    sh -c "$(declare -f compile_flags); compile_flags | grep -v -- '-D_FORTIFY_SOURCE=2 .*-fstack-protector-strong'"
  check_grep "the package runs no maintainer script" "^control md5sums $" \
    sh -c "dpkg-deb --ctrl-tarfile '$deb' | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' '; echo"
  # Installed and removed with a private dpkg database: nothing of it is left, not even its
  # configuration state.
  admin=$scratch/dpkg
  mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$scratch/inst"
  touch "$admin/status" "$admin/available"
  dpkg_private() { dpkg --force-not-root --force-depends --force-script-chrootless --admindir="$admin" --instdir="$scratch/inst" "$@"; }
  check "dpkg -i installs the package" 0 dpkg_private -i "$deb"
  check "dpkg -r removes it" 0 dpkg_private -r mirtal-tools
  check "after dpkg -r nothing of the package is left" 1 dpkg-query --admindir="$admin" -W mirtal-tools
  check "after dpkg -r no file is left" 0 prints_nothing find "$scratch/inst" -type f
  for prog in vandro qzt lumsen; do
    check_grep "$prog --version from the package" "^$prog 1.0.0$" "$root/usr/bin/$prog" --version
    check_grep "$prog --help from the package" "$prog" "$root/usr/bin/$prog" --help
  done
  check_grep "vandro runs from the package" "Usage: vandro" "$root/usr/bin/vandro"
  check "qzt runs from the package (usage, status 14)" 14 "$root/usr/bin/qzt"
  check_grep "qzt prints its usage" "Usage: qzt" "$root/usr/bin/qzt"
  check "lumsen refuses a character device" 2 "$root/usr/bin/lumsen" /dev/null
  for page in vandro.1 qzt.1 lumsen.1 vandro-src.5; do
    sec=${page##*.}
    check "man page $page is installed compressed" 0 gzip -t "$root/usr/share/man/man$sec/$page.gz"
  done
  for f in copyright changelog.gz; do
    check "$f is installed" 0 test -s "$root/usr/share/doc/mirtal-tools/$f"
  done
  work=$scratch/deb-work
  mkdir -p "$work"
  cp examples/sunset.png examples/logo.bmp "$work/"
  check_grep "the package's qzt reads a PNG through its plug-ins" "BoundingBox: 0 0" \
    sh -c "cd '$work' && '$root/usr/bin/qzt' -b sunset.png && cat sunset.bb"
  check_grep "the package's qzt compresses a BMP" "logo.bmp-> logo.qzt" \
    sh -c "cd '$work' && '$root/usr/bin/qzt' logo.bmp"
fi

# --- The library's packages (libqzt1, libqzt-dev), when the tree has the library -------------
if [ -d libqzt ]; then
  lib=$(ls build/native/libqzt1_*.deb 2>/dev/null | head -n 1)
  dev=$(ls build/native/libqzt-dev_*.deb 2>/dev/null | head -n 1)
  check "the library's packages are built" 0 test -n "$lib" -a -n "$dev"
  if [ -n "$lib" ] && [ -n "$dev" ] && [ -n "$deb" ]; then
    for p in "$lib" "$dev"; do
      check "lintian --pedantic -I shows no tag for ${p##*/}" 0 prints_nothing lintian --pedantic -I "$p"
    done
    contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | grep -v '/$' | sed 's|^\./||' | sort | tr '\n' ' '; echo; }
    check_grep "libqzt1 holds the shared library and its SONAME link" \
      "^usr/lib/[^/]*/libqzt.so.1 usr/lib/[^/]*/libqzt.so.1.0.0 usr/share/doc/libqzt1/changelog.gz usr/share/doc/libqzt1/copyright usr/share/lintian/overrides/libqzt1 $" \
      contents "$lib"
    check_grep "libqzt1 has shlibs, symbols and an ldconfig trigger, and no maintainer script" \
      "^control md5sums shlibs symbols triggers $" \
      sh -c "dpkg-deb --ctrl-tarfile '$lib' | tar -t | sed 's|^\./||' | grep . | sort | tr '\n' ' '; echo"
    check_grep "libqzt-dev depends on libqzt1 of its own version" "^libqzt1 (= 1.0.0)$" dpkg-deb -f "$dev" Depends
    for f in 'usr/include/qzt.h' 'usr/lib/[^/]*/libqzt.so ' 'usr/lib/[^/]*/libqzt.a' 'usr/lib/[^/]*/pkgconfig/qzt.pc' \
             'usr/lib/[^/]*/cmake/qzt/qztConfig.cmake' 'usr/share/man/man3/libqzt.3.gz'; do
      check_grep "libqzt-dev holds $f" "$f" contents "$dev"
    done
    check "the programs' package holds nothing of the library's" 1 grep -q 'libqzt\.so\|qzt\.h' <<<"$(contents "$deb")"
    # The desktop integration, when the tree has it, in the programs' package, which then needs
    # libqzt1 of its own version for the loaders.
    if [ -d desktop ]; then
      for f in 'usr/lib/[^/]*/gdk-pixbuf-2.0/[^/]*/loaders/libpixbufloader-qzt.so' \
               'usr/lib/[^/]*/qt5/plugins/imageformats/libqzt.so' 'usr/share/mime/packages/mirtal-qzt.xml' \
               'usr/share/thumbnailers/qzt.thumbnailer' 'usr/share/mirtal-tools/magic/qzt'; do
        check_grep "mirtal-tools holds $f" "$f" contents "$deb"
      done
      check_grep "mirtal-tools depends on libqzt1 of its own version" "^libqzt1 (= 1.0.0), " dpkg-deb -f "$deb" Depends
    fi
    # A C program built against the unpacked packages through pkg-config, and run with them.
    libroot=$scratch/libroot
    dpkg -x "$lib" "$libroot" && dpkg -x "$dev" "$libroot"
    pcdir=$(dirname "$(find "$libroot" -name qzt.pc | head -n 1)")
    libdir=$(dirname "$(find "$libroot" -name libqzt.so.1 | head -n 1)")
    printf '#include <qzt.h>\n#include <stdio.h>\nint main(void) { puts(qzt_version_text()); return 0; }\n' >"$scratch/use_qzt.c"
    check "a C99 program builds against libqzt-dev through pkg-config" 0 \
      sh -c "cc -std=c99 -Wall -Wextra -Werror -o '$scratch/use_qzt' '$scratch/use_qzt.c' \$(PKG_CONFIG_PATH='$pcdir' pkg-config --cflags --libs qzt)"
    check_grep "and runs with libqzt1's library" "^1.0.0$" env LD_LIBRARY_PATH="$libdir" "$scratch/use_qzt"
    check "dpkg -i installs the three packages" 0 dpkg_private -i "$lib" "$dev" "$deb"
    check "dpkg -r removes the three" 0 dpkg_private -r libqzt-dev mirtal-tools libqzt1
    check "after dpkg -r no file of the three is left" 0 prints_nothing find "$scratch/inst" -type f
  fi
fi

# --- Manual pages: render without a warning, name every option and exit status --------------
for page in doc/*.1 doc/*.5; do
  check "man page $page renders without warnings" 0 \
    sh -c "test -z \"\$(groff -ww -t -man -Tutf8 '$page' 2>&1 >/dev/null)\""
done
for page in doc/*.1 doc/*.5; do
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    check_grep "$page has the section $section" "^\.SH \"\{0,1\}$section\"\{0,1\}\$" cat "$page"
  done
done
for page in doc/*.1; do
  for word in '\\-\\-help' '\\-\\-version'; do
    check_grep "$page names $word" "$word" cat "$page"
  done
done
for word in '\\-r' '\\-c' '\\-rc' '\\-q' '\\-V'; do
  check_grep "vandro.1 names $word" "$word" cat doc/vandro.1
done
for word in '\\-d' '\\-x' '\\-b' '\\-p' '\\-v'; do
  check_grep "qzt.1 names $word" "$word" cat doc/qzt.1
done
check_grep "lumsen.1 names -p" '\\-p' cat doc/lumsen.1
for st in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14; do
  check_grep "qzt.1 names exit status $st" "^\.B $st\$" cat doc/qzt.1
done
for st in 0 1 2 3 4 5 6 7; do
  check_grep "lumsen.1 names exit status $st" "^\.B $st\$" cat doc/lumsen.1
done
for st in 0 1; do
  check_grep "vandro.1 names exit status $st" "^\.B $st\$" cat doc/vandro.1
done

# --- Win32 zip --------------------------------------------------------------------------------
(cd build/win32 && cpack -G ZIP >/dev/null 2>&1)
zip=$(ls build/win32/mirtal-tools-*-win32.zip 2>/dev/null | head -n 1)
check "the Win32 zip is built" 0 test -n "$zip"
if [ -n "$zip" ]; then
  check "the zip unpacks" 0 unzip -q "$zip" -d "$scratch/zip"
  dir=$(ls -d "$scratch"/zip/*/ 2>/dev/null | head -n 1)
  check "the zip holds the three programs" 0 test -f "$dir/vandro.exe" -a -f "$dir/qzt.exe" -a -f "$dir/lumsen.exe"
  check_grep "vandro.exe runs from the zip" "Usage: vandro" wine "$dir/vandro.exe"
  for prog in vandro qzt lumsen; do
    check_grep "$prog.exe --version from the zip" "^$prog 1.0.0" wine "$dir/$prog.exe" --version
  done
  check_grep "qzt.exe --help from the zip names qzt.exe" "qzt.exe (1.0)" wine "$dir/qzt.exe" --help
  for page in vandro.1 qzt.1 lumsen.1 vandro-src.5; do
    check_grep "the zip holds $page as HTML" "</html>" cat "$dir/doc/$page.html"
  done
  for text in README copyright; do
    check "$text.txt in the zip has CR LF line ends only" 0 crlf_only "$dir/$text.txt"
  done
  # Every text file of the zip (grep -I passes over binary files) is plain ASCII with CR LF, so
  # that "type" shows it right in any console code page and Notepad in any version.
  texts=$(cd "$dir" && grep -rIl '' . | sort)
  for text in ./README.txt ./copyright.txt ./third-party-licences.txt ./doc/qzt.1.html ./doc/manual.css \
              ./examples/laser_300.src; do
    check_grep "the zip's texts include $text" "^$text$" echo "$texts"
  done
  for text in $texts; do
    check "$text in the zip has CR LF line ends only" 0 crlf_only "$dir/$text"
    check "$text in the zip is plain ASCII" 1 grep -qP '[^\x00-\x7f]' "$dir/$text"
  done
  # README.txt is the Windows user's: unpacking, PATH, the plug-ins and the Susie setting, the
  # commands typed in cmd, the manuals; nothing of the source tree's scripts or build folders.
  for phrase in 'Extract All' 'set PATH=%PATH%;' 'qzt --version' \
      'for %f in (\*\.bmp) do (qzt %f & echo\.)' 'HKEY_CURRENT_USER\\Software\\Takechin\\Susie\\Plug-in' \
      'reg add "HKCU\\Software\\Takechin\\Susie\\Plug-in"' 'doc\\qzt\.1\.html' 'ifqzt\.spi' 'QZT_SUSIE_AUTHOR'; do
    check_grep "README.txt tells $phrase" "$phrase" cat "$dir/README.txt"
  done
  check "README.txt names no script or build folder of the source tree" 1 grep -qE 'scripts/|build/|\.sh\b|cmake -S|cmake --build|demo' "$dir/README.txt"
  check_grep "the zip's manuals use their stylesheet" 'href="manual.css"' cat "$dir/doc/qzt.1.html"
  # The binaries as Windows reads them (version resources, manifests, ASLR and DEP with their
  # relocations), through the release test program run on the zip's own, stripped files; and
  # the PE flags once more as objdump reads them.
  check "the zip's binaries carry version resources and manifests, ASLR and DEP (Win32 API)" 0 \
    env MIRTAL_BINARIES_DIR="$(winepath -w "$dir")" wine build/win32/bin/release_binaries_win32_tests.exe
  for bin in "$dir"/*.exe "$dir"/*.spi "$dir"/*.xpi "$dir"/*.dll "$dir"/bin/*.dll; do
    [ -e "$bin" ] || continue
    name=${bin##*/}
    check_grep "$name: DllCharacteristics 0x140 (objdump)" "^DllCharacteristics[[:space:]]*00000140$" objdump -p "$bin"
    check_grep "$name: relocations kept (objdump)" "Base Relocation Directory \[\.reloc\]" objdump -p "$bin"
    check_grep "$name: a resource directory (objdump)" "Resource Directory \[\.rsrc\]" objdump -p "$bin"
  done
  # As a Windows user sees the folder: the README readable with "type", no shell script in it.
  check_grep "cmd types README.txt" "vandro, qzt, lumsen" sh -c "cd '$dir' && wine cmd /c type README.txt"
  check "cmd finds no shell script in the zip" 0 prints_nothing wine cmd /c dir /s /b "$(winepath -w "$dir")\\*.sh"
  check "the zip holds no shell script" 0 prints_nothing find "$dir" -name '*.sh'
  check "cmd finds the zip's README" 1 prints_nothing wine cmd /c dir /s /b "$(winepath -w "$dir")\\*.txt"
  # The library for Windows programs, when the tree has it: the DLL, its import library and
  # the header, with which a C program builds (mingw-w64) and runs under Wine.
  if [ -d libqzt ]; then
    for f in bin/libqzt.dll lib/libqzt.dll.a lib/libqzt.a include/qzt.h lib/pkgconfig/qzt.pc lib/cmake/qzt/qztConfig.cmake \
             doc/libqzt.3.html; do
      check "the zip holds $f" 0 test -s "$dir/$f"
    done
    check "the zip holds no troff manual page" 0 prints_nothing find "$dir" -path '*/man/*'
    wlib=$scratch/zip-lib
    mkdir -p "$wlib"
    printf '#include <qzt.h>\n#include <stdio.h>\nint main(void) { puts(qzt_version_text()); return 0; }\n' >"$wlib/use_qzt.c"
    check "a C99 program builds against the zip's header and import library" 0 \
      i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -I"$dir/include" -o "$wlib/use_qzt.exe" "$wlib/use_qzt.c" \
        -L"$dir/lib" -lqzt.dll
    cp "$dir/bin/libqzt.dll" "$wlib/" 2>/dev/null
    check_grep "and runs with the zip's libqzt.dll" "^1.0.0" wine "$wlib/use_qzt.exe"
    check_grep "the program imports libqzt.dll" "DLL Name: libqzt.dll" objdump -p "$wlib/use_qzt.exe"
  fi
  work=$scratch/zip-work
  mkdir -p "$work"
  cp examples/sunset.png "$work/"
  check_grep "qzt.exe from the zip reads a PNG through its plug-ins" "Image size" \
    sh -c "cd '$work' && wine '$dir/qzt.exe' -v sunset.png"
  check_grep "qzt.exe from the zip converts a PNG to JPEG" "-> sunset.jpg" \
    sh -c "cd '$work' && wine '$dir/qzt.exe' -x sunset.png sunset.jpg"
fi

# --- Win32 installer (NSIS), silent: install, run, uninstall, nothing left -------------------
setup=build/win32/mirtal-tools-1.0.0-setup.exe
rm -f "$setup"
(cd build/win32 && cmake --build . --target installer >/dev/null 2>&1)
check "the Win32 installer is built" 0 test -s "$setup"
if [ -s "$setup" ] && [ -n "${dir:-}" ]; then
  uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\mirtal-tools'
  reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
  menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/mirtal tools"
  # The user's own PATH (with a variable in it, as Windows keeps it): the installer adds the
  # folder at its end, and the uninstaller gives back exactly this.
  user_path='C:\mirtal-test\bin;%USERPROFILE%\tools'
  had_path=$(reg_value 'HKCU\Environment' Path)
  wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$user_path" /f >/dev/null 2>&1
  check "the installer runs silently (/S)" 0 wine "$setup" /S
  instdir=$(reg_value "$uninstall_key" InstallLocation)
  check_grep "Add/Remove Programs lists the tools" "^mirtal tools 1.0.0$" reg_value "$uninstall_key" DisplayName
  check_grep "the folder is under Program Files" '^C:\\Program Files[^\\]*\\mirtal tools$' echo "$instdir"
  check_grep "Add/Remove Programs has the uninstaller" '^"C:\\Program Files[^"]*\\uninstall.exe"$' reg_value "$uninstall_key" UninstallString
  inst=$(winepath -u "$instdir" 2>/dev/null)
  check "the installed folder holds the zip's files and the uninstaller" 0 \
    test "$(cd "$dir" && { find . -type f; echo ./uninstall.exe; } | sort)" = "$(cd "$inst" 2>/dev/null && find . -type f | sort)"
  check "the installed files are those the installer was made from" 0 \
    diff -r -x uninstall.exe build/win32/package/installer/files "$inst"
  check_grep "qzt.exe --version from the installed folder" "^qzt 1.0.0" wine "$inst/qzt.exe" --version
  check_grep "the installer added the folder to the user's PATH" "^$(sed 's/[\\.]/\\&/g' <<<"$user_path;$instdir")$" \
    reg_value 'HKCU\Environment' Path
  check_grep "cmd finds qzt on the new PATH" "^qzt 1.0.0" sh -c "cd '$scratch' && wine cmd /c 'qzt --version'"
  check_grep "the installed binaries carry their resources, ASLR and DEP" "PASSED" \
    env MIRTAL_BINARIES_DIR="$instdir" wine build/win32/bin/release_binaries_win32_tests.exe
  for link in "qzt manual" "vandro manual" "vandro source files manual" "lumsen manual" "Read me"; do
    check "the Start menu has '$link'" 0 test -s "$menu/$link.lnk"
  done
  # The uninstaller as Add/Remove Programs starts it; it copies itself to the temporary folder
  # and runs from there, so its end is seen by its effects: the key and the folder gone.
  uninstall_silently() {
    local uninstaller
    uninstaller=$(reg_value "$uninstall_key" UninstallString | tr -d '"')
    check "the uninstaller runs silently (/S)" 0 wine "$uninstaller" /S
    for _ in $(seq 600); do
      if [ ! -e "$inst" ] && ! wine reg query "$uninstall_key" >/dev/null 2>&1 &&
         ! wine_processes | grep -q 'Un\.exe'; then
        break
      fi
      sleep 0.1
    done
  }
  uninstall_silently
  check "after uninstalling, the installed folder is gone" 1 test -e "$inst"
  check "after uninstalling, the Start-menu folder is gone" 1 test -e "$menu"
  check "after uninstalling, the Add/Remove Programs key is gone" 1 wine reg query "$uninstall_key"
  check_grep "after uninstalling, the user's PATH is as it was" "^$(sed 's/[\\.]/\\&/g' <<<"$user_path")$" \
    reg_value 'HKCU\Environment' Path
  # What remains is the uninstaller's copy in the temporary folder, which it leaves to Windows
  # to delete at the next start (and nothing else waits for that).
  check_grep "only the uninstaller's temporary copy waits for removal at the next start" \
    '^\(\\??\\C:\\users\\[^\\]*\\Temp\\~nsu[^\\]*\.tmp\(\\Un\.exe\)\{0,1\}\\0\(\\0\)\{0,1\}\)\{1,\}$' \
    reg_value 'HKLM\System\CurrentControlSet\Control\Session Manager' PendingFileRenameOperations
  # A PATH longer than the installer's strings hold (1023 characters) is left alone, neither
  # cut short nor extended, and the uninstaller leaves it alone as well.
  long_path="C:\\long-path\\$(printf 'x%.0s' $(seq 1100))"
  wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$long_path" /f >/dev/null 2>&1
  check "the installer runs silently with a very long PATH" 0 wine "$setup" /S
  check_grep "a very long PATH stays as it was" "^${long_path//\\/\\\\}$" reg_value 'HKCU\Environment' Path
  check "the installer notes that it did not add to the PATH" 1 wine reg query "$uninstall_key" /v PathEntryAdded
  check_grep "qzt.exe runs from the folder all the same" "^qzt 1.0.0" wine "$inst/qzt.exe" --version
  uninstall_silently
  check "after uninstalling, the folder is gone" 1 test -e "$inst"
  check_grep "after uninstalling, the very long PATH is still as it was" "^${long_path//\\/\\\\}$" \
    reg_value 'HKCU\Environment' Path
  # A user without a PATH value of their own gets one holding the folder, and none after the
  # uninstallation.
  wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1
  check "the installer runs silently without a user PATH" 0 wine "$setup" /S
  check_grep "a new user PATH holds the folder alone" "^${instdir//\\/\\\\}$" reg_value 'HKCU\Environment' Path
  uninstall_silently
  check "after uninstalling, there is no user PATH again" 1 wine reg query 'HKCU\Environment' /v Path
  # The prefix as it was before: the test's PATH value, and the temporary copies.
  if [ -n "$had_path" ]; then
    wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$had_path" /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1
  fi
  rm -rf "$WINEPREFIX"/drive_c/users/*/Temp/~nsu*.tmp
  wine reg delete 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations /f >/dev/null 2>&1
fi

echo "package: $passed passed, $failed failed"
[ "$failed" = 0 ]
