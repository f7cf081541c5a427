#include "launcher/patch/stop_mark.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

namespace launcher {

namespace {

constexpr size_t kKeyMax = 16;  // "%d" of an int32 with its terminator

std::atomic<bool> g_roadCancelled{false};

void FormatKey(wchar_t (&key)[kKeyMax], int jobId) { std::swprintf(key, kKeyMax, L"%d", jobId); }

}  // namespace

void WriteStopMark(int jobId, int value) {
  wchar_t key[kKeyMax] = {};
  wchar_t text[kKeyMax] = {};
  FormatKey(key, jobId);
  FormatKey(text, value);
  WritePrivateProfileStringW(L"Down", key, text, kStopMarkFile);
}

int ReadStopMark(int jobId) {
  wchar_t key[kKeyMax] = {};
  FormatKey(key, jobId);
  return static_cast<int>(GetPrivateProfileIntW(L"Down", key, 0, kStopMarkFile));
}

void MarkRoadCancelled() { g_roadCancelled.store(true); }
void ClearRoadCancel() { g_roadCancelled.store(false); }
bool RoadCancelled() { return g_roadCancelled.load(); }

}  // namespace launcher
