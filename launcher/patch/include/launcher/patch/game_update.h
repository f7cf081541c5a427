// The launcher's update object: collects the patch URLs from the patch
// servers, reads the client version, downloads and unpacks the patches. Each
// thread that needs one makes its own; it is never shared.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "launcher/patch/patch_versions.h"

namespace launcher {

// Unpacks the downloaded patches named by urls into programFolder in order,
// reporting to window, and stops at the first that cannot be placed; 1 when
// every one was unpacked, else 0.
using PatchUnpacker = int (*)(const std::vector<std::wstring>& urls, const std::wstring& programFolder, HWND window,
                              int id);
// The unpacker CGameUpdate::UnpackPatches runs (tests put their own in; null
// restores the launcher's unpack job).
void SetPatchUnpacker(PatchUnpacker unpacker);

class CGameUpdate {
 public:
  CGameUpdate() = default;
  virtual ~CGameUpdate();
  CGameUpdate(const CGameUpdate&) = delete;
  CGameUpdate& operator=(const CGameUpdate&) = delete;

  // The collection from start over the servers of the program folder's
  // SocketConfig.ini (see launcher::CollectPatchUrls): -1, 0, 1, 2 or 3.
  int CollectPatchUrls(const std::wstring& programFolder, int start, bool firstOnly);
  // Empties the URL list; -1 without version.dat (or with a version outside
  // kNoKnownVersion to kLastPatchVersion, which counts as none), else the
  // collection from the client version.
  int QueryPatches(const std::wstring& programFolder, bool firstOnly);
  int QueryAllPatches(const std::wstring& programFolder) { return QueryPatches(programFolder, false); }
  // The client version of <programFolder>\version.dat (1000 when missing,
  // unreadable or outside kNoKnownVersion to kLastPatchVersion); sets
  // m_nCurVersion. Leaves the URL list alone.
  int ReadClientVersion(const std::wstring& programFolder);
  // One list download of every collected URL into downloadFolder under job
  // id: NN_Down_nn's result (1 complete, 0 failed, -199 stopped, 2 file error).
  // downloadFolder lies below topFolder (the launcher's own folder): the
  // folders between are made one at a time from it, and a link among them
  // fails the download (2) with nothing made or written behind it.
  int DownloadPatch(const std::wstring& topFolder, const std::wstring& downloadFolder, HWND progressWindow, int id);
  // The unpack job over the collected patches; its result.
  int UnpackPatches(const std::wstring& programFolder, HWND progressWindow, int id);

  std::vector<std::wstring> m_arrPatchUrls;
  int m_nCurVersion = kNoKnownVersion;
  int m_nLastVersion = kNoKnownVersion;
};

// "<programFolder>\version.dat", doubled backslashes made single.
std::wstring ClientVersionPath(const std::wstring& programFolder);

}  // namespace launcher
