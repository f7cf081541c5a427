// A host library that asks osprel from its entry: while armed, every thread
// attach and detach calls NN_Stop of an unknown id, under the loader lock
// (as a game's library may on each new thread). Exports:
//   int ArmAttachCalls(const char* osprelPath)
//     holds osprel loaded and arms the calls; 1 when armed
//   void DisarmAttachCalls()
//     no call from the entry begins after it; lets osprel go
#include <windows.h>

#include <atomic>

namespace {

using StopFn = int(WINAPI*)(int);
constexpr int kUnknownId = 5;

HMODULE g_osprel = nullptr;       // the hold, between the arm and the disarm
std::atomic<StopFn> g_stop{nullptr};  // null while disarmed

}  // namespace

extern "C" __declspec(dllexport) int ArmAttachCalls(const char* osprelPath) {
  if (g_osprel != nullptr) return 0;
  g_osprel = LoadLibraryA(osprelPath);
  if (g_osprel == nullptr) return 0;
  const auto stop = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(g_osprel, "NN_Stop")));
  if (stop == nullptr) {
    FreeLibrary(g_osprel);
    g_osprel = nullptr;
    return 0;
  }
  g_stop.store(stop);
  return 1;
}

extern "C" __declspec(dllexport) void DisarmAttachCalls() {
  g_stop.store(nullptr);
  // The free waits for the loader lock, which the entry holds: a call that
  // found the library armed has returned before osprel is let go.
  if (g_osprel != nullptr) FreeLibrary(g_osprel);
  g_osprel = nullptr;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_THREAD_ATTACH || reason == DLL_THREAD_DETACH) {
    if (const StopFn stop = g_stop.load()) stop(kUnknownId);
  }
  return TRUE;
}
