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

# arch_list_problem ARCHES: prints why ARCHES cannot be the list of builds to
# test (empty, or naming no build of this suite), or nothing when it can.
arch_list_problem() {
  local unknown
  unknown="$(unknown_arches "$1")"
  if [ -z "${1//[[:space:]]/}" ]; then
    echo "SUITE_ARCHES is empty: it names no build to test (the builds are x64 and x86)"
  elif [ -n "$unknown" ]; then
    echo "SUITE_ARCHES names no build of this suite: $unknown (the builds are x64 and x86)"
  fi
}

# case_results LOG: one "NAME|RESULT" line per case of a ctest output, RESULT
# being passed, skipped or failed (a time-out, a crash or a case not run for a
# failed fixture is a failure; a case CTest left out as disabled is none).
case_results() {
  # The result is read from the line's end: a name may be followed by its
  # parameter's description, blanks and all.
  awk '$2 == "Test" && $3 ~ /^#[0-9]+:$/ {
         if ($0 ~ /[ .]Passed +[0-9.]+ sec *$/) r = "passed"
         else if ($0 ~ /[*]Skipped +[0-9.]+ sec *$/) r = "skipped"
         else if ($0 ~ /Not Run \(Disabled\) +[0-9.]+ sec *$/) next
         else r = "failed"
         print $4 "|" r }' "$1" 2>/dev/null
}

# The skips a knob declares: KNOB|cases it lets skip (grep -E on the name)|what
# the cases need. A skipped case is declared only while KNOB=1 is set and the
# pattern names it; any other skip fails a CI run (CI=true).
declared_skips() {
  cat <<'SKIPS'
SUITE_NO_SMALL_VOLUME|^ExtractArchive[.]ItemThatDoesNotFitKeepsTheFileItWouldReplace$|the 1 MiB tmpfs of the peers fixture (mounting needs root)
SKIPS
}

# skip_knob NAME: prints the knob (set to 1 now) that declares the skip of case
# NAME, or nothing when no knob does.
skip_knob() {
  local knob pattern need
  while IFS='|' read -r knob pattern need; do
    if [ "${!knob:-}" = 1 ] && grep -qE -- "$pattern" <<<"$1"; then
      echo "$knob=1"
      return
    fi
  done < <(declared_skips)
}

# case_counts LOG CI: prints the line of an arch's cases, "passed P, failed F,
# skipped S" and each skipped case with the knob that declared it; returns 1
# when CI is "true" and a case skipped that no knob declared.
case_counts() {
  local log="$1" ci="$2" name result passed=0 failed=0 skipped=0 names="" undeclared=0 knob
  while IFS='|' read -r name result; do
    case "$result" in
      passed) passed=$((passed + 1)) ;;
      failed) failed=$((failed + 1)) ;;
      skipped)
        skipped=$((skipped + 1))
        knob="$(skip_knob "$name")"
        if [ -n "$knob" ]; then
          names="$names $name (declared by $knob)"
        else
          names="$names $name (declared by no knob)"
          undeclared=$((undeclared + 1))
        fi ;;
    esac
  done < <(case_results "$log")
  printf 'passed %s, failed %s, skipped %s' "$passed" "$failed" "$skipped"
  [ -n "$names" ] && printf ':%s' "$names"
  if [ "$undeclared" -gt 0 ] && [ "$ci" = true ]; then
    printf '; FAILED: %s skip(s) declared by no knob in a CI run\n' "$undeclared"
    return 1
  fi
  echo
}

# missing_programs LIST RAN: prints the test programs LIST names (one a line,
# written by the configure step) that the log RAN (each program run, one file
# name a line, from the wine runner) does not hold, one a line.
missing_programs() {
  local program
  if [ ! -f "$1" ]; then
    echo "(no list of test programs: $1)"
    return
  fi
  while read -r program; do
    [ -n "$program" ] || continue
    grep -qxF "$program.exe" "$2" 2>/dev/null || echo "$program"
  done <"$1"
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
  # arches | whether a problem is printed
  while IFS='|' read -r arches want; do
    got="$(arch_list_problem "$arches")"
    if { [ -n "$got" ] && [ -z "$want" ]; } || { [ -z "$got" ] && [ -n "$want" ]; }; then
      echo "FAIL: arch_list_problem [$arches]: [$got] (want a problem: [$want])"; failures=$((failures + 1))
    fi
  done <<'CASES'
x64 x86|
x64|
x86 x64|
|empty
 |empty
x64 i686|unknown
x86_64|unknown
CASES
  # ctest output (printf %b) | CI | SUITE_NO_SMALL_VOLUME | counts line's start | status
  local small_skip='  3/3 Test   #3: ExtractArchive.ItemThatDoesNotFitKeepsTheFileItWouldReplace ...***Skipped   0.1 sec\n'
  while IFS='|' read -r output ci knob want want_status; do
    printf '%b' "${output//SMALL/$small_skip}" > "$work/log"
    got="$(SUITE_NO_SMALL_VOLUME="$knob" case_counts "$work/log" "$ci")" && got_status=0 || got_status=$?
    if [ "$got_status" != "$want_status" ] || [ "${got#"$want"}" = "$got" ]; then
      echo "FAIL: case_counts [$output] CI [$ci] knob [$knob]: $got_status [$got] (want $want_status [$want...])"
      failures=$((failures + 1))
    fi
  done <<'CASES'
  1/2 Test   #1: A.B ..........   Passed    0.10 sec\n  2/2 Test  #12: A.C ....***Failed    0.10 sec\n|true||passed 1, failed 1, skipped 0|0
  1/2 Test   #1: P/A.B/0  # GetParam() = 40-byte object <48-6D 20-40> ....   Passed    5.08 sec\n  2/2 Test #2: A.C ..***Failed  1.0 sec\n|true||passed 1, failed 1, skipped 0|0
  1/1 Test #100: A.B .....***Timeout 300.01 sec\n  1/1 Test #101: A.D ***Exception: SegFault  0.1 sec\n|true||passed 0, failed 2, skipped 0|0
  1/1 Test   #1: A.B ..........***Not Run   0.00 sec\n  1/1 Test   #2: A.DISABLED_C ***Not Run (Disabled)   0.00 sec\n|true||passed 0, failed 1, skipped 0|0
  1/2 Test   #1: A.B ..........***Skipped   0.10 sec\n|false||passed 0, failed 0, skipped 1: A.B (declared by no knob)|0
  1/2 Test   #1: A.B ..........***Skipped   0.10 sec\n|true||passed 0, failed 0, skipped 1: A.B (declared by no knob); FAILED|1
  1/2 Test   #1: A.B ..........***Skipped   0.10 sec\n|true|1|passed 0, failed 0, skipped 1: A.B (declared by no knob); FAILED|1
SMALL|true|1|passed 0, failed 0, skipped 1: ExtractArchive.ItemThatDoesNotFitKeepsTheFileItWouldReplace (declared by SUITE_NO_SMALL_VOLUME=1)|0
SMALL|true||passed 0, failed 0, skipped 1: ExtractArchive.ItemThatDoesNotFitKeepsTheFileItWouldReplace (declared by no knob); FAILED|1
SMALL|true|0|passed 0, failed 0, skipped 1: ExtractArchive.ItemThatDoesNotFitKeepsTheFileItWouldReplace (declared by no knob); FAILED|1
|true||passed 0, failed 0, skipped 0|0
CASES
  # programs listed (\n between) | programs ran | missing ones printed
  while IFS='|' read -r listed ran want; do
    printf '%b\n' "$listed" > "$work/list"
    printf '%b\n' "$ran" > "$work/ran"
    got="$(missing_programs "$work/list" "$work/ran" | tr '\n' ' ')"
    if [ "${got% }" != "$want" ]; then
      echo "FAIL: missing_programs [$listed] ran [$ran]: [$got] (want [$want])"; failures=$((failures + 1))
    fi
  done <<'CASES'
a_tests\nb_tests|a_tests.exe\nb_tests.exe\na_tests.exe|
a_tests\nb_tests|a_tests.exe|b_tests
a_tests\nb_tests||a_tests b_tests
a_tests|a_tests_more.exe\nthe_a_tests.exe|a_tests
|a_tests.exe|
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
