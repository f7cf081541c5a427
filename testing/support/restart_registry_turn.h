// RestartRegistryTurn: held by a test case while it (or a program it runs)
// registers files to move or delete at the next restart, and while it reads
// those registrations back.
//
// Windows keeps the registrations in one registry value that each registration
// reads, extends and writes back. Cases running at once in other processes
// would otherwise lose each other's entries, so every such case takes its turn
// through one named mutex, whatever test program it belongs to.
#pragma once

#include <windows.h>

#include "base/handles.h"

namespace testsupport {

class RestartRegistryTurn {
 public:
  RestartRegistryTurn() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\suite-restart-registry")) {
    // WAIT_ABANDONED also hands the turn over: a case that crashed held it.
    if (mutex_.valid()) WaitForSingleObject(mutex_.get(), INFINITE);
  }
  ~RestartRegistryTurn() {
    if (mutex_.valid()) ReleaseMutex(mutex_.get());
  }
  RestartRegistryTurn(const RestartRegistryTurn&) = delete;
  RestartRegistryTurn& operator=(const RestartRegistryTurn&) = delete;

 private:
  base::OwnedHandle mutex_;
};

}  // namespace testsupport
