#include "win_host.h"

#include <windows.h>

#include <atomic>

#include "crash_dump.h"
#include "debug_log.h"
#include "base/handles.h"
#include "base/paths.h"

namespace resdown {

namespace {
std::atomic<DebugOutputSink> g_debugSink{nullptr};
}  // namespace

void SetDebugOutputSink(DebugOutputSink sink) { g_debugSink.store(sink); }

void WinHost::InstallCrashFilter() { resdown::InstallCrashFilter(); }

void WinHost::OpenDebugLog() { OpenProcessDebugLog(); }

void WinHost::WriteLog(const char* text) { ProcessDebugLog().Append(text); }

void WinHost::DebugOutput(const char* text) {
  OutputDebugStringA(text);
  if (DebugOutputSink sink = g_debugSink.load()) sink(text);
}

bool WinHost::FileExists(const char* path) {
  base::OwnedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

void WinHost::ReadConfigText(const char* iniPath, const char* key, char* out, size_t outSize) {
  GetPrivateProfileStringA("config", key, "", out, static_cast<DWORD>(outSize), iniPath);
}

}  // namespace resdown
