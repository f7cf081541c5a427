// osprel.dll: the export that creates the request-queue object, the download
// entry points, and the library's entry, which does nothing but put the crash
// filter back at unload (the socket library starts on the first download and
// is never cleaned up from here: that would run under the loader lock; the
// objects' orderly end cleans it up, WinHost::EndNetworkUse).
#include <windows.h>

#include <new>

#include "crash_dump.h"
#include "osprel_downloads.h"
#include "real_actions.h"
#include "request_queue.h"
#include "win_host.h"

namespace {

resdown::WinHost g_host;
resdown::RealPassActions g_actions(g_host, resdown::DownloadUrlList);

}  // namespace

extern "C" IQ7NetResDown* CreateNetResDown() {
  return new (std::nothrow) resdown::Q7NetResDown(g_host, g_actions);
}

extern "C" int WINAPI NN_Down(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  return resdown::DownloadList(urls, folder, progressWindow, id, periodMs);
}

extern "C" int WINAPI NN_Down_Multiple(void* progressContext, const char* urls, const char* folder,
                                       HWND progressWindow, int id, UINT periodMs) {
  return resdown::DownloadPackageList(progressContext, urls, folder, progressWindow, id, periodMs);
}

extern "C" int WINAPI NN_Down_Single(const char* urls, const char* folder, HWND progressWindow, int id,
                                     UINT periodMs) {
  return resdown::DownloadMirrored(urls, folder, progressWindow, id, periodMs);
}

extern "C" int WINAPI NN_Stop(int id) { return resdown::StopDownload(id); }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) resdown::RestoreCrashFilter();
  return TRUE;
}
