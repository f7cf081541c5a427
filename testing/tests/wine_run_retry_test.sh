#!/usr/bin/env bash
# The wine runner (made from its template for each build's arch) repeats a
# run that ended with status 139 (wine's own crash at exit) exactly once and
# logs it, but only in the 32-bit build and only when the run's output reached
# its end (GoogleTest's closing "[  PASSED  ]" line, no failed case). Any other
# status, a program's crash included (5, 3), a 139 half-way through a run or
# after a failed case, and every 139 of the 64-bit build, is its result at once.
# A 32-bit test listing that fails in any way is repeated once and logged, and
# printed once, from the last run; a 64-bit listing is never repeated.
# Then the runner gives the result: a case run (--gtest_filter naming one case)
# passes only with status 0 and the case's own "[       OK ]" line, skips
# (status 77) only with status 0 and its own "[  SKIPPED ]" line, and fails
# otherwise; a whole GoogleTest run passes only with its closing line; the
# marker "[  SKIPPED ]" never reaches CTest as printed; each run (not a
# listing) is logged as a program that ran.
# Usage: wine_run_retry_test.sh path/to/wine-run.sh.in
set -uo pipefail
template="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The runner of each arch, its other build values pointing into $work.
for arch in win32 win64; do
  sed -e "s|@SUITE_WINEARCH@|$arch|g" -e "s|@SUITE_SKIP_STATUS@|77|g" -e "s|@[A-Z_]*@|$work/unused|g" \
    "$template" > "$work/run-$arch"
  chmod +x "$work/run-$arch"
done

# A stand-in loader: takes the next word of $work/statuses, a status with an
# optional mark, prints "out<word>", then the lines of GoogleTest running case
# A.B: for the mark "p" a run whose case passed, for "f" one whose case failed,
# for "s" one whose case skipped, for "q" a failed case whose message quotes a
# skip line, for "r" a run that ends after the case started, for "i" a passed
# case whose OK line follows a child's unended text on its line; and exits with the
# status. It records each run's arguments in $work/runs.
cat > "$work/loader" <<'SH'
#!/bin/sh
work="$(dirname "$0")"
printf '%s|' "$@" >> "$work/runs"; echo >> "$work/runs"
word=$(head -n 1 "$work/statuses"); sed -i 1d "$work/statuses"
echo "out$word"
mark="${word#"${word%%[a-z]*}"}"
[ -n "$mark" ] && printf '[==========] Running 1 test from 1 test suite.\r\n[ RUN      ] A.B\r\n'
case "$mark" in
  p) printf '[       OK ] A.B (5 ms)\r\n[----------] Global test environment tear-down\r\n[==========] 1 test from 1 test suite ran. (5 ms total)\r\n[  PASSED  ] 1 test.\r\n' ;;
  f) printf '[  FAILED  ] A.B (5 ms)\r\n[==========] 1 test from 1 test suite ran. (5 ms total)\r\n[  PASSED  ] 0 tests.\r\n[  FAILED  ] 1 test, listed below:\r\n' ;;
  s) printf '[  SKIPPED ] A.B (0 ms)\r\n[==========] 1 test from 1 test suite ran. (0 ms total)\r\n[  PASSED  ] 0 tests.\r\n[  SKIPPED ] 1 test, listed below:\r\n[  SKIPPED ] A.B\r\n' ;;
  i) printf 'wine client error:470: [       OK ] A.B (5 ms)\r\n[==========] 1 test from 1 test suite ran. (5 ms total)\r\n[  PASSED  ] 1 test.\r\n' ;;
  q) printf 'Expected no line\r\n[  SKIPPED ] A.B (0 ms)\r\n[  FAILED  ] A.B (5 ms)\r\n[  FAILED  ] 1 test, listed below:\r\n' ;;
esac
exit "${word%%[a-z]*}"
SH
chmod +x "$work/loader"

failures=0
# arch | loader words | extra argument | expected result | runs | log lines | printed "out" lines
while IFS='|' read -r arch words extra want_status want_runs want_logged want_out; do
  printf '%s\n' $words > "$work/statuses"
  rm -f "$work/runs" "$work/retries.log" "$work/ran.log"
  args=(prog.exe "an argument" $extra)
  out=$(SUITE_WINE_LOADER="$work/loader" SUITE_WINE_RETRY_LOG="$work/retries.log" \
    SUITE_WINE_RAN_LOG="$work/ran.log" "$work/run-$arch" "${args[@]}" 2>"$work/stderr")
  status=$?
  # CTest's skip pattern must never see GoogleTest's marker: the status says it.
  markers=$(printf '%s\n' "$out" | grep -c '\[  SKIPPED \]')
  # Every call but a listing is logged once as its program having run.
  want_ran=1; [ "$extra" = --gtest_list_tests ] && want_ran=0
  ran=0; [ -f "$work/ran.log" ] && ran=$(grep -cx prog.exe "$work/ran.log")
  out=$(printf '%s\n' "$out" | grep '^out' | tr '\n' ' ')
  out="${out% }"
  runs=$(wc -l < "$work/runs")
  logged=0; [ -f "$work/retries.log" ] && logged=$(wc -l < "$work/retries.log")
  told=$(grep -c '^wine-run: .*once more' "$work/stderr")
  args_kept=$(grep -vcxF "$(printf '%s|' "${args[@]}")" "$work/runs")
  if [ "$status" != "$want_status" ] || [ "$runs" != "$want_runs" ] || [ "$logged" != "$want_logged" ] \
      || [ "$told" != "$want_logged" ] || [ "$args_kept" != 0 ] || [ "$out" != "$want_out" ] \
      || [ "$markers" != 0 ] || [ "$ran" != "$want_ran" ]; then
    echo "FAIL: $arch, loader [$words] $extra: status $status (want $want_status)," \
         "runs $runs (want $want_runs), logged $logged and told $told (want $want_logged)," \
         "output [$out] (want [$want_out]), runs with other arguments $args_kept," \
         "skip markers shown $markers (want 0), logged as ran $ran (want $want_ran)"
    failures=$((failures + 1))
  fi
done <<'CASES'
win32|0|--gtest_filter=A.B|1|1|0|out0
win32|1|--gtest_filter=A.B|1|1|0|out1
win32|5|--gtest_filter=A.B|5|1|0|out5
win32|3|--gtest_filter=A.B|3|1|0|out3
win32|0p|--gtest_filter=A.B|0|1|0|out0p
win32|139p 0p|--gtest_filter=A.B|0|2|1|out139p out0p
win32|139p 0|--gtest_filter=A.B|1|2|1|out139p out0
win32|139p 1|--gtest_filter=A.B|1|2|1|out139p out1
win32|139p 139p|--gtest_filter=A.B|139|2|1|out139p out139p
win32|139 0|--gtest_filter=A.B|139|1|0|out139
win32|139f 0|--gtest_filter=A.B|139|1|0|out139f
win64|0p|--gtest_filter=A.B|0|1|0|out0p
win64|139p 0|--gtest_filter=A.B|139|1|0|out139p
win64|139 0|--gtest_filter=A.B|139|1|0|out139
win32|0|--gtest_list_tests|0|1|0|out0
win32|139 0|--gtest_list_tests|0|2|1|out0
win32|139 139|--gtest_list_tests|139|2|1|out139
win32|5 0|--gtest_list_tests|0|2|1|out0
win32|1 1|--gtest_list_tests|1|2|1|out1
win64|0|--gtest_list_tests|0|1|0|out0
win64|5 0|--gtest_list_tests|5|1|0|out5
win64|139 0|--gtest_list_tests|139|1|0|out139
win64|0|--gtest_filter=A.B|1|1|0|out0
win64|0r|--gtest_filter=A.B|1|1|0|out0r
win64|0i|--gtest_filter=A.B|0|1|0|out0i
win64|0p|--gtest_filter=A.BC|1|1|0|out0p
win64|0s|--gtest_filter=A.B|77|1|0|out0s
win32|0s|--gtest_filter=A.B|77|1|0|out0s
win64|3s|--gtest_filter=A.B|3|1|0|out3s
win64|0s|--gtest_filter=A.BC|1|1|0|out0s
win64|1q|--gtest_filter=A.B|1|1|0|out1q
win64|77|--gtest_filter=A.B|1|1|0|out77
win64|77p|--gtest_filter=A.B|1|1|0|out77p
win64|0p|--gtest_filter=A.*|0|1|0|out0p
win64|0p||0|1|0|out0p
win64|0r||1|1|0|out0r
win64|0s||77|1|0|out0s
win64|0|--gtest_filter=A.*|0|1|0|out0
win64|0||0|1|0|out0
win64|1||1|1|0|out1
CASES
[ "$failures" -eq 0 ] && echo "all cases passed"
exit "$failures"
