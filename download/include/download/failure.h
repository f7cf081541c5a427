// Process-wide record of the last connection failure and the hook the host
// program installs to report it (play installs its failure report; the other
// builds install none and record nothing).
#pragma once

#include <cstdint>
#include <string>

#include "base/handles.h"

namespace down {

struct DownFailureInfo {
  std::wstring servername;  // host of the URL being fetched
  int32_t port = 0;
  std::wstring url;         // URL the caller gave (or play's base URL)
  int32_t timeouts = 0;     // index (from 0) of the try that just failed
  std::wstring file;        // play's unpack step: the package file
  uint32_t hash = 0;
  int32_t type = 0;         // play's configured download type
  std::wstring msg;         // "timeout", "dat gethostbyname fail", or play's own texts
};

using DownFailureHook = void (*)();

// The hook is called with the failure-record lock held; it reads the record
// through DownFailureRecord().
void SetDownFailureHook(DownFailureHook hook);

// The record itself. Precondition: the caller holds the failure-record lock
// (FailureRecordLock) or is inside a hook call.
DownFailureInfo& DownFailureRecord();

// RAII hold of the failure-record lock, for writers outside the library
// (play's unpack step) and for tests reading a consistent record.
class FailureRecordLock : public base::CritSecHold {
 public:
  FailureRecordLock();
};

// Marks this thread as inside a hook call for the scope, for reports the host
// program sends itself (play's unpack and start reports): the report's own
// failed connection tries then neither record nor call the hook again.
class FailureHookScope {
 public:
  FailureHookScope();
  ~FailureHookScope();
  FailureHookScope(const FailureHookScope&) = delete;
  FailureHookScope& operator=(const FailureHookScope&) = delete;

 private:
  bool outer_;  // the thread was already inside a hook call
};

}  // namespace down
