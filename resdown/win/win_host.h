// The Win32 forms of what the request-queue object needs from its process,
// and the pass actions the library has until its file lists and downloads
// are plugged in.
#pragma once

#include "base/trace_sink.h"
#include "pass_actions.h"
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
};

// Pass actions without a network: no check list can be prepared, the local
// list is empty, no package is listed and no download is made.
class OfflinePassActions final : public IPassActions {
 public:
  void ResetLists() override {}
  bool PrepareCheckList() override { return false; }
  bool BeginPass() override { return true; }
  bool ServerListNames(const std::string&) override { return false; }
  DiffLookup LookUpDifference(const std::string&, PackageRef&) override { return DiffLookup::kNothingToFetch; }
  int DownloadPackage(const PackageDownload&) override { return kDownloadNotMade; }
  bool ExtractAndPlace(const PackageRef&, const std::string&) override { return false; }
  void RecordPlaced(const PackageRef&, const std::string&) override {}
  void EndRequest() override {}
  void StopDownload() override {}
};

}  // namespace resdown
