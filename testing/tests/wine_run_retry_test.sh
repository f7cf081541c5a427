#!/usr/bin/env bash
# The wine runner of a build repeats a run that ended with status 139 (wine's
# own crash at exit) exactly once and logs it; any other status, a program's
# crash included (5, 3), is its result at once. A test listing that fails in any
# way is repeated once and logged. A repeated test listing is printed once, from
# the last run.
# Usage: wine_run_retry_test.sh BUILD/wine-run.sh
set -uo pipefail
runner="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A stand-in loader: exits with the next status of $work/statuses after printing
# "out<status>", and records each run's arguments in $work/runs.
cat > "$work/loader" <<'SH'
#!/bin/sh
work="$(dirname "$0")"
printf '%s|' "$@" >> "$work/runs"; echo >> "$work/runs"
status=$(head -n 1 "$work/statuses"); sed -i 1d "$work/statuses"
echo "out$status"
exit "$status"
SH
chmod +x "$work/loader"

failures=0
# loader statuses | extra argument | expected result | runs | log lines | printed output
while IFS='|' read -r statuses extra want_status want_runs want_logged want_out; do
  printf '%s\n' $statuses > "$work/statuses"
  rm -f "$work/runs" "$work/retries.log"
  args=(prog.exe "an argument" $extra)
  out=$(SUITE_WINE_LOADER="$work/loader" SUITE_WINE_RETRY_LOG="$work/retries.log" \
    "$runner" "${args[@]}" 2>"$work/stderr")
  status=$?
  out=$(echo $out)
  runs=$(wc -l < "$work/runs")
  logged=0; [ -f "$work/retries.log" ] && logged=$(wc -l < "$work/retries.log")
  told=$(grep -c '^wine-run: .*once more' "$work/stderr")
  args_kept=$(grep -vcxF "$(printf '%s|' "${args[@]}")" "$work/runs")
  if [ "$status" != "$want_status" ] || [ "$runs" != "$want_runs" ] || [ "$logged" != "$want_logged" ] \
      || [ "$told" != "$want_logged" ] || [ "$args_kept" != 0 ] || [ "$out" != "$want_out" ]; then
    echo "FAIL: loader statuses [$statuses] $extra: status $status (want $want_status)," \
         "runs $runs (want $want_runs), logged $logged and told $told (want $want_logged)," \
         "output [$out] (want [$want_out]), runs with other arguments $args_kept"
    failures=$((failures + 1))
  fi
done <<'CASES'
0|--gtest_filter=A.B|0|1|0|out0
1|--gtest_filter=A.B|1|1|0|out1
5|--gtest_filter=A.B|5|1|0|out5
3|--gtest_filter=A.B|3|1|0|out3
139 0|--gtest_filter=A.B|0|2|1|out139 out0
139 1|--gtest_filter=A.B|1|2|1|out139 out1
139 139|--gtest_filter=A.B|139|2|1|out139 out139
0|--gtest_list_tests|0|1|0|out0
139 0|--gtest_list_tests|0|2|1|out0
139 139|--gtest_list_tests|139|2|1|out139
5 0|--gtest_list_tests|0|2|1|out0
1 1|--gtest_list_tests|1|2|1|out1
CASES
[ "$failures" -eq 0 ] && echo "all cases passed"
exit "$failures"
