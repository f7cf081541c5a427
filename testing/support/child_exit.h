// Waiting for a child program that a test started to end. The wait guards a
// hang only: a loaded machine (wine writing a minidump took 38 s beside a
// full parallel run) must never fail it, so it runs until shortly before
// ctest's own limit for one test. What the child leaves behind (a dump, a
// log) is read only once it has ended.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include "time_factor.h"

namespace testsupport {

// A little under ctest's limit for one test (300 s, times the suite's time
// factor, in scripts/test), leaving the test time to end the child and report.
constexpr DWORD kChildHangGuardMs = 280000;

// Waits until process has exited and gives its exit code in *exitCode. After
// timeoutMs (times the suite's time factor) it ends the process and fails with
// "child still running after N s".
inline ::testing::AssertionResult WaitChildExit(HANDLE process, DWORD* exitCode,
                                                DWORD timeoutMs = kChildHangGuardMs) {
  const DWORD limit = testtime::Scaled(timeoutMs);
  if (WaitForSingleObject(process, limit) != WAIT_OBJECT_0) {
    TerminateProcess(process, 99);
    WaitForSingleObject(process, testtime::Scaled(10000));  // the end is asynchronous
    return ::testing::AssertionFailure() << "child still running after " << limit / 1000 << " s";
  }
  if (!GetExitCodeProcess(process, exitCode)) {
    return ::testing::AssertionFailure() << "no exit code of the child (error " << GetLastError() << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
