#include "download/failure.h"

#include <windows.h>

#include <atomic>

#include "base/made_once.h"
#include "base/text.h"
#include "download/policy.h"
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

base::MadeOnce<FailureState> g_state;

FailureState& State() { return g_state.Get(); }

std::atomic<DownFailureHook> g_hook{nullptr};

// Per thread: set while this thread runs the hook.
thread_local bool t_inHook = false;

bool Reporting() { return ActivePolicy().reportsFailures && !t_inHook; }

}  // namespace

void SetDownFailureHook(DownFailureHook hook) { g_hook.store(hook); }

DownFailureInfo& DownFailureRecord() { return State().info; }

FailureRecordLock::FailureRecordLock() : CritSecHold(&State().lock) {}

FailureHookScope::FailureHookScope() : outer_(t_inHook) { t_inHook = true; }
FailureHookScope::~FailureHookScope() { t_inHook = outer_; }

bool InFailureHook() { return t_inHook; }

void RecordFailureTarget(const char* host, int port, const char* url) {
  if (!Reporting()) return;
  FailureRecordLock hold;
  DownFailureInfo& info = State().info;
  info.servername = base::NarrowToWide(host ? host : "", CP_ACP);
  info.port = port;
  info.url = base::NarrowToWide(url ? url : "", CP_ACP);
}

void ReportConnectTryFailed(int tryIndex) {
  if (!Reporting()) return;
  FailureRecordLock hold;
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
  FailureRecordLock hold;
  State().info.msg = L"dat gethostbyname fail";
}

}  // namespace down
