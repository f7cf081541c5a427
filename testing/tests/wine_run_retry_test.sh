#!/usr/bin/env bash
# The wine runner of a build repeats a run that ended with status 139 (wine's
# own crash at exit) exactly once and logs it; any other status, a program's
# crash included (5, 3), is its result at once.
# Usage: wine_run_retry_test.sh BUILD/wine-run.sh
set -uo pipefail
runner="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A stand-in loader: exits with the next status of $work/statuses, records each
# run's arguments in $work/runs.
cat > "$work/loader" <<'SH'
#!/bin/sh
work="$(dirname "$0")"
printf '%s|' "$@" >> "$work/runs"; echo >> "$work/runs"
status=$(head -n 1 "$work/statuses"); sed -i 1d "$work/statuses"
exit "$status"
SH
chmod +x "$work/loader"

failures=0
# statuses of the loader's runs | expected result | expected runs | expected log lines
while IFS='|' read -r statuses want_status want_runs want_logged; do
  printf '%s\n' $statuses > "$work/statuses"
  rm -f "$work/runs" "$work/retries.log"
  SUITE_WINE_LOADER="$work/loader" SUITE_WINE_RETRY_LOG="$work/retries.log" \
    "$runner" "prog.exe" "an argument" --gtest_filter=A.B 2>"$work/stderr"
  status=$?
  runs=$(wc -l < "$work/runs")
  logged=0; [ -f "$work/retries.log" ] && logged=$(wc -l < "$work/retries.log")
  told=$(grep -c 'status 139' "$work/stderr")
  args_kept=$(grep -vcx 'prog.exe|an argument|--gtest_filter=A.B|' "$work/runs")
  if [ "$status" != "$want_status" ] || [ "$runs" != "$want_runs" ] || [ "$logged" != "$want_logged" ] \
      || [ "$told" != "$want_logged" ] || [ "$args_kept" != 0 ]; then
    echo "FAIL: loader statuses [$statuses]: status $status (want $want_status), runs $runs (want $want_runs)," \
         "logged $logged and told $told (want $want_logged), runs with other arguments $args_kept"
    failures=$((failures + 1))
  fi
done <<'CASES'
0|0|1|0
1|1|1|0
5|5|1|0
3|3|1|0
139 0|0|2|1
139 1|1|2|1
139 139|139|2|1
CASES
[ "$failures" -eq 0 ] && echo "all cases passed"
exit "$failures"
