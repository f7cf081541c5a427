// osprel's download entry points on the library's entry core: NN_Down (the
// check list: last-slash names, no part files), NN_Down_Multiple (packages:
// base-address names, part files, progress to the request item),
// NN_Down_Single (the mirror job) and NN_Stop. The DLL exports them under
// these names; the pass calls them directly.
#pragma once

#include <windows.h>

namespace resdown {

int DownloadList(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs);
// progressContext: a DownloadProgressContext, or null. topFolder: the folder
// that folder lies below (the root), or null; a link among the folders
// between fails the download.
int DownloadPackageList(void* progressContext, const char* urls, const char* folder, HWND progressWindow, int id,
                        UINT periodMs, const char* topFolder = nullptr);
int DownloadMirrored(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs);
// 1 also when no job has the id. Only the job registry: it answers whether
// or not the socket library runs.
int StopDownload(int id);

// The check list's download: -1 without a download when either text is
// empty, else DownloadList(urls + "\r\n", folder, no window, id 0, 500 ms).
int DownloadUrlList(const char* urls, const char* folder);

}  // namespace resdown
