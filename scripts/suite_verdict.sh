# Sourced by scripts/test: which suites run and whether a suite's run passed.
# A run is green only when every suite asked for ran and every case that ran
# passed; a suite is left out only where a documented knob asks for it.
# `bash scripts/suite_verdict.sh --self-test` checks the decisions against a
# table of cases (scripts/test runs it first).

# unknown_arches ARCHES: prints the names in ARCHES that are not builds of this
# suite (x64, x86), or nothing when every name is known.
unknown_arches() {
  local arch unknown=""
  for arch in $1; do
    case $arch in x64|x86) ;; *) unknown="$unknown $arch" ;; esac
  done
  printf '%s' "${unknown# }"
}

# x86_plan WHY_NO_WINE32 WHY_NO_IA32 I686_VM IN_VM: how the 32-bit suite runs,
# one line: "run" (here), "vm" (in the emulated VM), "skip REASON" (only when
# SUITE_I686_VM=0 leaves the VM run out) or "fail REASON". WHY_NO_WINE32 and
# WHY_NO_IA32 say why wine's 32-bit loader or the kernel cannot run it (empty:
# they can); IN_VM is set inside the VM.
x86_plan() {
  local no_wine32="$1" no_ia32="$2" vm="$3" in_vm="$4"
  if [ -n "$no_wine32" ]; then
    echo "fail the i686 suite cannot run: $no_wine32 (SUITE_ARCHES=x64 leaves it out)"
  elif [ -z "$no_ia32" ]; then
    echo run
  elif [ -n "$in_vm" ]; then
    echo "fail inside the VM, $no_ia32"
  elif [ "$vm" = 0 ]; then
    echo "skip the i686 suite was skipped: $no_ia32 (SUITE_I686_VM=0)"
  else
    echo vm
  fi
}

# suite_verdict LOG STATUS LISTING: prints one suite's line of the summary from
# its ctest output (LOG) and exit status, and returns 0 only when the suite
# passed: ctest ended with 0 and its summary says tests ran and all passed
# ("No tests were found" is a failure). LISTING (set for -N) passes a listing
# on ctest's status alone.
suite_verdict() {
  local log="$1" status="$2" listing="$3" result took
  took="$(grep -E 'Total Test time' "$log" 2>/dev/null | tail -n 1 || true)"
  if [ -n "$listing" ]; then
    result="$(grep -E '^Total Tests:' "$log" 2>/dev/null | tail -n 1 || true)"
    if [ "$status" -ne 0 ]; then
      echo "FAILED: the listing ended with status $status"
      return 1
    fi
    echo "listed: ${result:-no count}"
    return 0
  fi
  result="$(grep -E 'tests passed|No tests were found' "$log" 2>/dev/null | tail -n 1 || true)"
  if [ "$status" -ne 0 ]; then
    echo "FAILED: ctest ended with status $status${result:+: $result}${took:+; $took}"
    return 1
  fi
  case "$result" in
    '') echo "FAILED: no ctest summary (see above)"; return 1 ;;
    *'No tests were found'*) echo "FAILED: no tests were found"; return 1 ;;
  esac
  echo "$result${took:+; $took}"
}

# The table of cases: each decision with its inputs and the expected answer.
verdict_self_test() {
  local failures=0 work got want status
  work="$(mktemp -d)"
  # arches | unknown names printed
  while IFS='|' read -r arches want; do
    got="$(unknown_arches "$arches")"
    if [ "$got" != "$want" ]; then
      echo "FAIL: unknown_arches [$arches]: [$got] (want [$want])"; failures=$((failures + 1))
    fi
  done <<'CASES'
x64 x86|
x64|
x86|
x64 i686|i686
x86_64 x86|x86_64
|
CASES
  # no wine32 | no ia32 | SUITE_I686_VM | in VM | plan's first word
  while IFS='|' read -r no_wine32 no_ia32 vm in_vm want; do
    got="$(x86_plan "$no_wine32" "$no_ia32" "$vm" "$in_vm")"
    if [ "${got%% *}" != "$want" ]; then
      echo "FAIL: x86_plan [$no_wine32|$no_ia32|$vm|$in_vm]: [$got] (want $want)"; failures=$((failures + 1))
    fi
  done <<'CASES'
||1||run
||0||run
|ia32 off|1||vm
|ia32 off|0||skip
|ia32 off|1|1|fail
loader missing||1||fail
loader missing||0||fail
loader missing|ia32 off|0||fail
CASES
  # ctest output (printf %b) | ctest status | listing | verdict status | verdict's start
  while IFS='|' read -r output status listing want_status want; do
    printf '%b' "$output" > "$work/log"
    got="$(suite_verdict "$work/log" "$status" "$listing")" && got_status=0 || got_status=$?
    if [ "$got_status" != "$want_status" ] || [ "${got#"$want"}" = "$got" ]; then
      echo "FAIL: suite_verdict [$output] status $status listing [$listing]: $got_status [$got]" \
           "(want $want_status [$want...])"
      failures=$((failures + 1))
    fi
  done <<'CASES'
100% tests passed, 0 tests failed out of 3\nTotal Test time (real) =   1.00 sec\n|0||0|100% tests passed
100% tests passed, 0 tests failed out of 3\n\nThe following tests did not run:\n\t2 - A.B (Skipped)\n|0||0|100% tests passed
67% tests passed, 1 tests failed out of 3\n|8||1|FAILED: ctest ended with status 8
No tests were found!!!\n|0||1|FAILED: no tests were found
No tests were found!!!\n|8||1|FAILED
Test project /b/x64\n|0||1|FAILED: no ctest summary
|0||1|FAILED: no ctest summary
Test project /b/x64\n  Test   #1: A.B\n\nTotal Tests: 1\n|0|1|0|listed: Total Tests: 1
Test project /b/x64\n|2|1|1|FAILED
CASES
  rm -rf "$work"
  [ "$failures" -eq 0 ]
}

if [ "${BASH_SOURCE[0]}" = "$0" ] && [ "${1:-}" = --self-test ]; then
  verdict_self_test
fi
