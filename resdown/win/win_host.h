// The Win32 forms of what the request-queue object needs from its process.
#pragma once

#include <mutex>

#include "base/trace_sink.h"
#include "resdown_host.h"

namespace resdown {

// Receives every text osprel writes to the debugger output (wine does not
// show the debugger output). Test-only: the shipped library sets none.
void SetDebugOutputSink(base::TraceSink sink);

class WinHost final : public IResDownHost {
 public:
  void InstallCrashFilter() override;
  void OpenDebugLog() override;
  void WriteLog(const char* text) override;
  void DebugOutput(const char* text) override;
  bool FileExists(const char* path) override;
  void ReadConfigText(const char* iniPath, const char* key, char* out, size_t outSize) override;
  // The first use starts the download library's socket start-up (again
  // after an earlier end); the end of the last use undoes it (never from
  // DllMain: WSACleanup must not run under the loader lock).
  void BeginNetworkUse() override;
  void EndNetworkUse() override;

 private:
  std::mutex networkLock_;
  // Objects between Init and their orderly end plus export calls under way;
  // guarded by networkLock_.
  int networkUsers_ = 0;
};

}  // namespace resdown
