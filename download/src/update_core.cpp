#include "download/update_core.h"

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "base/folders.h"
#include "base/text.h"
#include "download/base_url.h"
#include "download/down_api.h"
#include "download/policy.h"
#include "download/trace.h"
#include "entry_core.h"
#include "restart_registration.h"

#include "base/handles.h"

namespace down {

namespace {

constexpr UINT kPackageProgressPeriodMs = 500;
constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
constexpr DWORD kAtRestartFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Creates folder and its missing parents; an existing folder is fine.
bool CreateFolderChain(const std::wstring& folder) {
  if (folder.empty()) return false;
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return true;
  if (error != ERROR_PATH_NOT_FOUND) return false;
  const size_t cut = folder.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return false;
  if (!CreateFolderChain(folder.substr(0, cut))) return false;
  return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// A file that waits for the restart to replace its target waits beside the
// target under this suffix: on the target's volume, where a move at the
// restart can reach it, and outside the unpack folders, which later runs empty.
constexpr wchar_t kAtRestartSuffix[] = L".at-restart";

// A file moved out of the way (a target in use, a waiting file) lies beside
// it under this suffix until it is deleted (at the next restart when it is
// in use).
constexpr wchar_t kOutOfTheWaySuffix[] = L".del";

std::atomic<RestartRegistration> g_restartRegistration{nullptr};

bool RegisterForRestart(const std::wstring& waiting, const std::wstring& target) {
  const RestartRegistration registration = g_restartRegistration.load();
  if (registration) return registration(waiting, target);
  return MoveFileExW(waiting.c_str(), target.c_str(), kAtRestartFlags) != FALSE;
}

void DeleteNowOrAtRestart(const std::wstring& path) {
  if (!DeleteFileW(path.c_str())) MoveFileExW(path.c_str(), nullptr, kAtRestartFlags);
}

// The archive client copies item attributes: a read-only file left waiting
// could be neither deleted nor replaced by a later run's newer file.
void ClearReadOnly(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return;
  const DWORD rest = attributes & ~FILE_ATTRIBUTE_READONLY;
  SetFileAttributesW(path.c_str(), rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL);
}

// The file is in place: one an earlier run left waiting would put its older
// content over it at the restart. That one is deleted, or, when it cannot be
// (a program runs from it, a read-only file of an older run), renamed out of
// the way, where its registration finds nothing to move. False (traced) when
// it still waits: the item has failed.
bool PlacedOverWaiting(const std::wstring& target, const std::wstring& waiting) {
  if (DeleteFileW(waiting.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
  const std::wstring outOfTheWay = waiting + kOutOfTheWaySuffix;
  if (MoveFileExW(waiting.c_str(), outOfTheWay.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteNowOrAtRestart(outOfTheWay);
    return true;
  }
  DownloadLog("placed, but an older file still waits for the restart: %s\n",
              base::WideToNarrow(target, CP_ACP).c_str());
  return false;
}

// Moves source beside target as waiting and registers it to replace target
// at the next restart. A file an earlier run left waiting stays aside until
// the new one is registered: when the registration fails, the new file goes
// back to source, where the next run finds and places it, and the older one
// waits again under its own registration. False when nothing new waits.
bool LeaveToRestart(const std::wstring& source, const std::wstring& target, const std::wstring& waiting) {
  const std::wstring older = waiting + kOutOfTheWaySuffix;
  const bool olderAside = MoveFileExW(waiting.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  bool registered = false;
  if (MoveFileExW(source.c_str(), waiting.c_str(), kMoveFlags)) {
    ClearReadOnly(waiting);
    registered = RegisterForRestart(waiting, target);
    if (!registered) MoveFileExW(waiting.c_str(), source.c_str(), kMoveFlags);
  }
  if (olderAside) {
    if (registered) {
      DeleteNowOrAtRestart(older);
    } else {
      MoveFileExW(older.c_str(), waiting.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }
  return registered;
}

// Puts source onto target. A target that cannot be replaced (open by a
// running program) is renamed to target + ".del", which is deleted at the next
// restart, and the move is tried again. A target that can be neither replaced
// nor renamed is left to the restart: source moves beside it (kAtRestartSuffix)
// and is registered to replace it then ("KX=" trace). Returns true when the
// file is in place or left to the restart; false (traced) when the target is a
// folder, which is never replaced nor moved aside, when the file could not
// even be left to the restart, or when an older file still waits to replace it.
bool MoveOneFile(const std::wstring& source, const std::wstring& target) {
  const DWORD targetAttributes = GetFileAttributesW(target.c_str());
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DownloadLog("folder in place of a file, left as it is: %s\n", base::WideToNarrow(target, CP_ACP).c_str());
    return false;
  }
  const std::wstring waiting = target + kAtRestartSuffix;
  if (MoveFileExW(source.c_str(), target.c_str(), kMoveFlags)) return PlacedOverWaiting(target, waiting);
  const std::wstring aside = target + kOutOfTheWaySuffix;
  if (MoveFileExW(target.c_str(), aside.c_str(), kMoveFlags)) {
    const bool placed = MoveFileExW(source.c_str(), target.c_str(), kMoveFlags) != FALSE;
    // Without the new file, the old one goes back: a missing file until the
    // restart would be worse than an old one.
    const bool restored = placed || MoveFileExW(aside.c_str(), target.c_str(), kMoveFlags) != FALSE;
    if (!restored || placed) MoveFileExW(aside.c_str(), nullptr, kAtRestartFlags);
    if (placed) return PlacedOverWaiting(target, waiting);
  }
  if (!LeaveToRestart(source, target, waiting)) {
    DownloadLog("not placed, nor left to the restart: %s\n", base::WideToNarrow(target, CP_ACP).c_str());
    return false;
  }
  DownloadLog("KX=%s", base::WideToNarrow(target, CP_ACP).c_str());
  return true;
}

std::wstring SlashesForBackslashes(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  return text;
}

// The base as it appears in the URLs of the list: converted to 8-bit text and
// back (what the list setup compares), with backslashes turned to slashes.
std::wstring BaseAsInUrl(const std::wstring& base) {
  return base::NarrowToWide(base::WideToNarrow(SlashesForBackslashes(base), CP_ACP), CP_ACP);
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  return path;
}

}  // namespace

namespace {

// The tree move below the top folders: a link standing where the tree has a
// folder is never written through (it could lead anywhere on the machine).
bool MoveSubTree(const std::wstring& source, const std::wstring& target) {
  if (base::IsReparsePoint(GetFileAttributesW(target.c_str()))) {
    DownloadLog("link in place of a folder, nothing written through it: %s\n",
                base::WideToNarrow(target, CP_ACP).c_str());
    return false;
  }
  return MoveDirectoryTree(source, target);
}

}  // namespace

bool MoveDirectoryTree(const std::wstring& source, const std::wstring& target) {
  // An empty folder name would put the drive's root in its place.
  if (source.empty() || target.empty()) return false;
  CreateFolderChain(target);  // the moves below report what matters
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW((source + L"\\*.*").c_str(), &entry));
  if (!find.Found()) {
    // A missing source has nothing to move; one that exists but cannot be
    // listed has not been moved.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  // Every entry is tried even after a failure, so that one locked file does
  // not keep the rest of the tree out of place.
  bool allInPlace = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring sourceItem = source + L"\\" + name;
    const std::wstring targetItem = target + L"\\" + name;
    bool ok;
    if (base::IsReparsePoint(entry.dwFileAttributes)) {
      // Unpacking makes no links: one in the source was planted.
      DownloadLog("link in the source not moved: %s\n", base::WideToNarrow(sourceItem, CP_ACP).c_str());
      ok = false;
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = MoveSubTree(sourceItem, targetItem);
    } else {
      ok = MoveOneFile(sourceItem, targetItem);
    }
    allInPlace = allInPlace && ok;
  } while (FindNextFileW(find.get(), &entry));
  return allInPlace && GetLastError() == ERROR_NO_MORE_FILES;
}

bool MoveDirectoryTree(const std::string& source, const std::string& target) {
  return MoveDirectoryTree(base::NarrowToWide(source, CP_ACP), base::NarrowToWide(target, CP_ACP));
}

void SetRestartRegistrationForTest(RestartRegistration registration) { g_restartRegistration = registration; }

// The list is told both bases: the base-URL setting holds the base written
// last (the unpack step reports it as the current base), and the other base is
// added as accepted for this list, so every URL is named <n>-<package>
// whichever base built it.
int DownloadPackages(const std::wstring& installFolder, const std::set<std::wstring>& plan,
                     const PackageSources& sources, HWND progressWindow, int id) {
  if (installFolder.empty()) return -1;
  const bool cdnFirst = std::wcstol(sources.type.c_str(), nullptr, 10) != 0;
  std::string list;
  std::vector<std::wstring> bases;  // in the order the entries used them
  size_t k = 0;
  for (const std::wstring& entry : plan) {
    const std::wstring& base = (cdnFirst && k == 0) ? sources.cdnBase : sources.downloadBase;
    list += base::WideToNarrow(SlashesForBackslashes(base + L"\\" + entry + L"\r\n"), CP_ACP);
    bases.push_back(BaseAsInUrl(base));
    ++k;
  }
  if (!bases.empty()) {
    if (!SetBaseUrl(bases.back())) return kDownFailed;
    for (const std::wstring& base : bases) AddAcceptedBaseUrl(base);  // the setting itself is not repeated
  }
  const std::wstring folder =
      WithoutTrailingSeparators(installFolder) + L"\\Download\\" + std::to_wstring(id);
  // The list download makes Download\<id> below the install folder itself,
  // never inside a link planted there.
  return RunListDownload(list.c_str(), base::WideToNarrow(folder, CP_ACP).c_str(), progressWindow, id, kPackageProgressPeriodMs,
                         ActivePolicy(), nullptr, base::WideToNarrow(WithoutTrailingSeparators(installFolder), CP_ACP).c_str());
}

}  // namespace down
