#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the native, sanitizer, Win32 and fuzz builds,
# runs each one's CTest suite (the Win32 one under Wine) and every fuzz target for a bounded time
# from its seed corpus (MIRTAL_FUZZ_SECONDS each, 30 by default; each target counts as one
# check). Every test runs once. The full logs stay in build/logs/. Ends with one
# "N passed, N failed" line over everything and a non-zero status when anything failed.
# No "set -e": the script runs every suite to its end and counts their failures itself.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
# MIRTAL_JOBS: parallel compile and test jobs (default: one per processor).
jobs=${MIRTAL_JOBS:-$(nproc)}
scripts/setup.sh || exit 1
scripts/build.sh --sanitize --tsan --fuzz -j "$jobs" || exit 1
. scripts/wine-env.sh

passed=0 failed=0 skipped=0 status=0
# Every suite's full output stays in build/logs/ after the run: <suite>.log is CTest's output and
# <suite>-tests.log the output of every single test. The console gets the summary and each
# failing test in full.
logs=$PWD/build/logs
rm -rf "$logs" && mkdir -p "$logs"

# A suite's results come from the JUnit file that CTest writes (ctest --output-junit). Each test
# case passes (status "run"), fails ("fail", or "notrun" for a reason other than a skip of the
# test's own: a missing program, a failed fixture) or is skipped (its SKIP_RETURN_CODE, a
# GoogleTest GTEST_SKIP, or disabled). "counts" prints "passed failed skipped"; "failures" prints every failing case with
# its output in full.
junit_report() {  # JUnit file, counts | failures
  awk -v mode="$2" '
    function unescape(s) {
      gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
      gsub(/&apos;/, "\047", s); gsub(/&amp;/, "\\&", s); return s
    }
    function attr(line, key) {
      if (!match(line, key "=\"[^\"]*\"")) return ""
      return substr(line, RSTART + length(key) + 2, RLENGTH - length(key) - 3)
    }
    /^[ \t]*<testcase / { name = unescape(attr($0, "name")); st = attr($0, "status"); why = ""; out = ""; next }
    /^[ \t]*<skipped / { why = unescape(attr($0, "message")); next }
    /<system-out>/ && !inside {
      inside = 1; first = 1; line = $0; sub(/^[^<]*<system-out>/, "", line)
    }
    inside {
      if (!first) line = $0
      first = 0
      if (sub(/<\/system-out>.*$/, "", line)) inside = 0
      out = out line (inside ? "\n" : ""); next
    }
    /^[ \t]*<\/testcase>/ {
      if (st == "run") passed++
      else if (st == "disabled" || (st == "notrun" && why ~ /^SKIP_(RETURN_CODE|REGULAR_EXPRESSION_MATCHED)/)) skipped++
      else {
        failed++
        if (mode == "failures") printf "---- %s (%s)\n%s\n", name, (why != "" ? why : "failed"), unescape(out)
      }
    }
    END { if (mode == "counts") printf "%d %d %d\n", passed, failed, skipped }' "$1"
}

suite() {  # name, build folder, extra ctest arguments
  local name=$1 dir=$2 log=$logs/$1.log junit=$logs/$1.xml
  shift 2
  echo "== $name tests (full log: build/logs/$name.log)"
  rm -f "$junit"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600 --output-junit "$junit" \
    --test-output-size-failed 4194304 "$@") >"$log" 2>&1
  cp "$dir/Testing/Temporary/LastTest.log" "$logs/$name-tests.log" 2>/dev/null || true
  if [ ! -s "$junit" ]; then
    cat "$log"
    echo "$name: no test results"; status=1
    return
  fi
  local pass fail skip
  read -r pass fail skip < <(junit_report "$junit" counts)
  if [ $((pass + fail)) = 0 ]; then
    cat "$log"
    echo "$name: no test ran"; status=1
    return
  fi
  passed=$((passed + pass)); failed=$((failed + fail)); skipped=$((skipped + skip))
  if [ "$fail" != 0 ]; then
    status=1
    echo "-- the failing tests of $name, in full:"
    junit_report "$junit" failures
  fi
  echo "$name: $pass passed, $fail failed$([ "$skip" = 0 ] || echo ", $skip skipped")"
  # CTest's own summary: the list of tests that did not pass and the total time.
  sed -n '/tests passed, [0-9]* tests failed out of/,$p' "$log"
}

# A sanitizer report aborts the program (a signal, never a plain exit status of its own).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
suite native build/native
suite sanitize build/sanitize
# ThreadSanitizer: the codec's threaded encoder and the streaming compress and restore runs.
suite tsan build/tsan -R '^(plain_encoder\.)?(QztCodec|QztCompress|QztRestore)\.'
wine_start
suite win32 build/win32

echo "== package tests (full log: build/logs/package.log)"
pkg_log=$logs/package.log
scripts/package-test.sh >"$pkg_log" 2>&1
cat "$pkg_log"
pkg_line=$(tail -n 1 "$pkg_log")
if [[ $pkg_line =~ ^package:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
  passed=$((passed + BASH_REMATCH[1])); failed=$((failed + BASH_REMATCH[2]))
  [ "${BASH_REMATCH[2]}" = 0 ] || status=1
else
  echo "package tests: no summary"; status=1
fi
wine_stop

# Each fuzz target from its seed corpus; a crash, a sanitizer report, a leak, an input that runs
# longer than 10 s or more than 2 GB fails it. New inputs go to a scratch corpus; a finding is
# kept under build/fuzz/findings/.
fuzz_seconds=${MIRTAL_FUZZ_SECONDS:-30}
fuzz_target() {  # name
  local t=$1 work log rc runs files
  work=$(mktemp -d) log=$logs/fuzz-$t.log
  # The target's own files: in memory where possible, removed after the run.
  if [ -w /dev/shm ]; then files=$(mktemp -d -p /dev/shm); else files=$(mktemp -d); fi
  mkdir -p build/fuzz/findings
  MIRTAL_FUZZ_TMP=$files timeout -k 10 $((fuzz_seconds + 120)) build/fuzz/bin/fuzz_"$t" -max_total_time="$fuzz_seconds" \
    -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/"$t"- "$work" tests/fuzz/corpus/"$t" </dev/null >"$log" 2>&1
  rc=$?
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' | tail -n 1)
  if [ "$rc" = 0 ] && [ -n "$runs" ]; then
    echo "fuzz $t: $runs runs, no finding"
    passed=$((passed + 1))
  else
    # The report from its first line on (libFuzzer's progress lines before it say little).
    local report
    report=$(sed -n '/^==[0-9]*==\|runtime error:\|^ALARM\|deadly signal/,$p' "$log")
    if [ -n "$report" ]; then printf '%s\n' "$report"; else tail -n 60 "$log"; fi
    echo "(full log: build/logs/fuzz-$t.log)"
    echo "fuzz $t: FAILED (status $rc)"
    failed=$((failed + 1)); status=1
  fi
  rm -rf "$work" "$files"
}
echo "== fuzz targets (${fuzz_seconds} s each)"
while read -r t; do
  [ -n "$t" ] && fuzz_target "$t"
done < build/fuzz/fuzz_targets.txt

echo "total: $passed passed, $failed failed$([ "$skipped" = 0 ] || echo ", $skipped skipped")"
exit $status
