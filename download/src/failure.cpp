#include "download/failure.h"

#include <windows.h>

#include <atomic>

#include "download/policy.h"
#include "download/text_helpers.h"
#include "failure_report.h"

namespace down {

namespace {

// The record and its lock live for the whole process; built on first use so
// that static initialisers of other files may already report.
struct FailureState {
  CRITICAL_SECTION lock;
  DownFailureInfo info;
  FailureState() { InitializeCriticalSection(&lock); }
  // Never destroyed: a report may still run while statics are torn down.
};

FailureState& State() {
  static FailureState* state = new FailureState();
  return *state;
}

std::atomic<DownFailureHook> g_hook{nullptr};

// Per thread: set while this thread runs the hook.
thread_local bool t_inHook = false;

bool Reporting() { return ActivePolicy().reportsFailures && !t_inHook; }

// Holds the lock for the scope.
class Hold {
 public:
  Hold() { EnterCriticalSection(&State().lock); }
  ~Hold() { LeaveCriticalSection(&State().lock); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

}  // namespace

void SetDownFailureHook(DownFailureHook hook) { g_hook.store(hook); }

DownFailureInfo& DownFailureRecord() { return State().info; }

FailureRecordLock::FailureRecordLock() { EnterCriticalSection(&State().lock); }
FailureRecordLock::~FailureRecordLock() { LeaveCriticalSection(&State().lock); }

FailureHookScope::FailureHookScope() : outer_(t_inHook) { t_inHook = true; }
FailureHookScope::~FailureHookScope() { t_inHook = outer_; }

bool InFailureHook() { return t_inHook; }

void RecordFailureTarget(const char* host, int port, const char* url) {
  if (!Reporting()) return;
  Hold hold;
  DownFailureInfo& info = State().info;
  info.servername = NarrowToWide(host ? host : "");
  info.port = port;
  info.url = NarrowToWide(url ? url : "");
}

void ReportConnectTryFailed(int tryIndex) {
  if (!Reporting()) return;
  Hold hold;
  DownFailureInfo& info = State().info;
  info.timeouts = tryIndex;
  info.msg = L"timeout";
  if (DownFailureHook hook = g_hook.load()) {
    FailureHookScope mark;
    hook();
  }
}

void RecordNameLookupFailed() {
  if (!Reporting()) return;
  Hold hold;
  State().info.msg = L"dat gethostbyname fail";
}

}  // namespace down
