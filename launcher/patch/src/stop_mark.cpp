#include "launcher/patch/stop_mark.h"

#include <windows.h>

#include <atomic>
#include <cwchar>

#include "base/ini_file.h"
#include "base/paths.h"
#include "launcher/patch/patch_query.h"
#include "launcher/patch/road_test_settings.h"

namespace launcher {

namespace {

constexpr size_t kKeyMax = 16;  // "%d" of an int32 with its terminator

std::atomic<bool> g_roadCancelled{false};

// Taken by a cancel for its whole work and by a road while it begins.
std::mutex g_roadLock;
std::atomic<int> g_currentRoad{0};  // written under g_roadLock

void FormatKey(wchar_t (&key)[kKeyMax], int jobId) { std::swprintf(key, kKeyMax, L"%d", jobId); }

}  // namespace

void WriteStopMark(int jobId, int value) {
  wchar_t key[kKeyMax] = {};
  wchar_t text[kKeyMax] = {};
  FormatKey(key, jobId);
  FormatKey(text, value);
  // The file's name is relative to the current folder, the program folder.
  base::WriteIniValue(base::FullPath(std::wstring(L".")), kStopMarkFile, L"Down", key, text);
}

int ReadStopMark(int jobId) {
  wchar_t key[kKeyMax] = {};
  FormatKey(key, jobId);
  return static_cast<int>(GetPrivateProfileIntW(L"Down", key, 0, kStopMarkFile));
}

void MarkRoadCancelled() { g_roadCancelled.store(true); }
void ClearRoadCancel() { g_roadCancelled.store(false); }
bool RoadCancelled() { return g_roadCancelled.load(); }

int BeginRoad() {
  std::unique_lock<std::mutex> hold(g_roadLock, std::try_to_lock);
  if (!hold.owns_lock()) {
    RoadHookAt(RoadPoint::kWaitForCancel);
    hold.lock();
  }
  g_bStopPatchQuery.store(0);
  ClearRoadCancel();
  return ++g_currentRoad;
}

int CurrentRoad() { return g_currentRoad.load(); }

RoadCancelScope::RoadCancelScope(int road) : hold_(g_roadLock), forItsRoad_(road == g_currentRoad.load()) {}

}  // namespace launcher
