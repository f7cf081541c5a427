// osprel.dll: the export that creates the request-queue object, the download
// entry points, and the library's entry, which does nothing but put the crash
// filter back at unload. The socket library runs while anything uses it: an
// object between Init and its orderly end, and each download export for the
// call's duration; the end of the last use cleans it up
// (WinHost::EndNetworkUse), never the entry here, which runs under the loader
// lock. NN_Stop uses only the job registry. The download exports and NN_Stop
// keep the module loaded for the call's duration (ModuleUse, first in each,
// so it goes last): a host that frees the library during a download gets the
// unload once the call has returned.
#include <windows.h>

#include <new>

#include "crash_dump.h"
#include "module_use.h"
#include "osprel_downloads.h"
#include "real_actions.h"
#include "request_queue.h"
#include "win_host.h"

namespace {

resdown::WinHost g_host;
resdown::RealPassActions g_actions(g_host, resdown::DownloadUrlList);

}  // namespace

// Only makes the object: the host ends it (Uninit, Release) before it frees
// the library, so no use of the module outlasts this call.
extern "C" IQ7NetResDown* CreateNetResDown() {
  return new (std::nothrow) resdown::Q7NetResDown(g_host, g_actions);
}

extern "C" int WINAPI NN_Down(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  const resdown::ModuleUse call;
  const resdown::NetworkUseHold use(g_host);
  return resdown::DownloadList(urls, folder, progressWindow, id, periodMs);
}

extern "C" int WINAPI NN_Down_Multiple(void* progressContext, const char* urls, const char* folder,
                                       HWND progressWindow, int id, UINT periodMs) {
  const resdown::ModuleUse call;
  const resdown::NetworkUseHold use(g_host);
  return resdown::DownloadPackageList(progressContext, urls, folder, progressWindow, id, periodMs);
}

extern "C" int WINAPI NN_Down_Single(const char* urls, const char* folder, HWND progressWindow, int id,
                                     UINT periodMs) {
  const resdown::ModuleUse call;
  const resdown::NetworkUseHold use(g_host);
  return resdown::DownloadMirrored(urls, folder, progressWindow, id, periodMs);
}

extern "C" int WINAPI NN_Stop(int id) {
  const resdown::ModuleUse call;
  return resdown::StopDownload(id);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) resdown::RestoreCrashFilter();
  return TRUE;
}
