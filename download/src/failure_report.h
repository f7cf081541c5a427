// The library's side of the failure record: what the connects and the http
// fetches write into DownFailureInfo, and the hook call after a failed try.
// Everything here does nothing unless the active policy reports failures.
#pragma once

#include <string>

namespace down {

// True while this thread is inside a hook call: its own connection tries (the
// report's request) must neither record nor report.
bool InFailureHook();

// Records the target of a fetch: server name, port and the caller's url.
// Takes the failure-record lock; skipped inside a hook call on this thread.
void RecordFailureTarget(const char* host, int port, const char* url);

// A connect try failed: sets timeouts = tryIndex and msg = "timeout", then
// calls the hook, all under the failure-record lock. Skipped inside a hook
// call on this thread (so a report never starts another report).
void ReportConnectTryFailed(int tryIndex);

// The host name could not be resolved: sets msg only; calls no hook.
void RecordNameLookupFailed();

}  // namespace down
