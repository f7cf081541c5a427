// What in-process tests change in the launcher: the statistics page and the
// registry root and key prefix of the install folder's values.
#pragma once

#include <windows.h>

#include <string>

namespace launcher {

// The report page on the statistics host. The host is not settled yet: this
// placeholder's name never resolves, so the report fails quietly.
extern const wchar_t kReportPage[];

struct LauncherTestSettings {
  std::wstring reportPage = kReportPage;
  HKEY registryRoot = HKEY_LOCAL_MACHINE;
  std::wstring registryPrefix;
};

// Main thread only.
LauncherTestSettings& CurrentLauncherTestSettings();

}  // namespace launcher
