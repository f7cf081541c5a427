// osprel.dll: the export that creates the request-queue object, and the
// library's entry, which does nothing but put the crash filter back at unload.
#include <windows.h>

#include <new>

#include "crash_dump.h"
#include "request_queue.h"
#include "win_host.h"

namespace {

resdown::WinHost g_host;
resdown::OfflinePassActions g_actions;

}  // namespace

extern "C" IQ7NetResDown* CreateNetResDown() {
  return new (std::nothrow) resdown::Q7NetResDown(g_host, g_actions);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) resdown::RestoreCrashFilter();
  return TRUE;
}
