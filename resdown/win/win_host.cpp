/*
 * Implements the host hooks with Win32 calls. It also counts network users under a mutex, so the
 * socket library starts with the first use and is cleaned up at the end of the last.
 */
#include "win_host.h"

#include <windows.h>

#include "crash_dump.h"
#include "debug_log.h"
#include "base/handles.h"
#include "base/trace_sink.h"
#include "download/socket_library.h"

namespace resdown {

namespace {
base::TraceSinkSlot g_debugSink;
}  // namespace

void SetDebugOutputSink(base::TraceSink sink) { g_debugSink.Set(sink); }

void WinHost::InstallCrashFilter() { resdown::InstallCrashFilter(); }

void WinHost::OpenDebugLog() { OpenProcessDebugLog(); }

void WinHost::WriteLog(const char* text) { ProcessDebugLog().Append(text); }

void WinHost::DebugOutput(const char* text) {
  OutputDebugStringA(text);
  g_debugSink.Emit(text);
}

bool WinHost::FileExists(const char* path) {
  base::OwnedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid();
}

void WinHost::ReadConfigText(const char* iniPath, const char* key, char* out, size_t outSize) {
  // Reads from the "config" section; a missing key leaves the empty default in out.
  GetPrivateProfileStringA("config", key, "", out, static_cast<DWORD>(outSize), iniPath);
}

void WinHost::BeginNetworkUse() {
  std::lock_guard<std::mutex> hold(networkLock_);
  if (networkUsers_++ == 0) down::DownLibInit();
}

void WinHost::EndNetworkUse() {
  std::lock_guard<std::mutex> hold(networkLock_);
  // Because of the positive check, an end without a matching begin leaves the count at zero
  // instead of driving it negative.
  if (networkUsers_ > 0 && --networkUsers_ == 0) down::DownLibCleanup();
}

}  // namespace resdown
