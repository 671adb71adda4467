#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native, sanitizer and Win32 builds and
# runs each one's CTest suite (the Win32 one under Wine). Ends with one "N passed, N failed"
# line over all builds and a non-zero status when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1
scripts/build.sh --sanitize || exit 1
. scripts/wine-env.sh

jobs=$(nproc)
passed=0 failed=0 status=0
suite() {  # name, build folder
  local name=$1 dir=$2 log
  log=$(mktemp)
  echo "== $name tests"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600) 2>&1 | tee "$log" | tail -n 40
  local line total fail
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    echo "$name: no test summary"; status=1
  else
    fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + total - fail)); failed=$((failed + fail))
    [ "$fail" = 0 ] || status=1
  fi
  rm -f "$log"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
suite native build/native
suite sanitize build/sanitize
wine_start
suite win32 build/win32

echo "== package tests"
pkg_line=$(scripts/package-test.sh 2>&1 | tee /dev/stderr | tail -n 1)
if [[ $pkg_line =~ ^package:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
  passed=$((passed + BASH_REMATCH[1])); failed=$((failed + BASH_REMATCH[2]))
  [ "${BASH_REMATCH[2]}" = 0 ] || status=1
else
  echo "package tests: no summary"; status=1
fi
wine_stop

echo "total: $passed passed, $failed failed"
exit $status
