// Waiting for a state in a test's child program (no test framework there):
// polls until the state holds, bounded as a hang guard.
#pragma once

#include <windows.h>

#include "time_factor.h"

namespace testsupport {

constexpr DWORD kStatePollMs = 5;

// Polls done() until it holds; false after timeoutMs (times the suite's time factor).
template <typename Done>
bool WaitUntil(Done done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > testtime::Scaled(timeoutMs)) return false;
    Sleep(kStatePollMs);
  }
  return true;
}

}  // namespace testsupport
