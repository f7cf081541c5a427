#include "download/update_core.h"

#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "base/entry_name.h"
#include "base/folders.h"
#include "base/write_folder.h"
#include "base/text.h"
#include "download/base_url.h"
#include "download/down_api.h"
#include "download/policy.h"
#include "download/trace.h"
#include "entry_core.h"
#include "move_seam.h"
#include "restart_registration.h"

#include "base/handles.h"

namespace down {

namespace {

constexpr UINT kPackageProgressPeriodMs = 500;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A file that waits for the restart to replace its target waits beside the
// target under this suffix: on the target's volume, where a move at the
// restart can reach it, and outside the unpack folders, which later runs empty.
constexpr wchar_t kAtRestartSuffix[] = L".at-restart";

// A file moved out of the way (a target in use, a waiting file) lies beside
// it under this suffix until it is deleted (at the next restart when it is
// in use).
constexpr wchar_t kOutOfTheWaySuffix[] = L".del";

using Moved = base::WriteFolder::Moved;

// Every file of the move goes by base::WriteFolder::MoveIn between folders
// held for the whole of their entries' moves: replacing what stands at the
// target name, a copy allowed across volumes.
constexpr bool kReplace = true;

std::atomic<RestartRegistration> g_restartRegistration{nullptr};
std::atomic<MoveSeam> g_moveSeam{nullptr};
void* g_moveSeamContext = nullptr;

bool RegisterForRestart(const base::WriteFolder& into, const std::wstring& waiting, const std::wstring& name) {
  const RestartRegistration registration = g_restartRegistration.load();
  if (registration) return registration(into.path() + waiting, into.path() + name);
  return into.RenameAtRestart(waiting, name);
}

void DeleteNowOrAtRestart(const base::WriteFolder& into, const std::wstring& name) {
  if (!into.Delete(name)) into.RenameAtRestart(name, std::wstring());
}

std::string Narrow(const std::wstring& text) { return base::WideToNarrow(text, CP_ACP); }

// The file is in place: one an earlier run left waiting would put its older
// content over it at the restart. That one is deleted, or, when it cannot be
// (a program runs from it, a read-only file of an older run), renamed out of
// the way, where its registration finds nothing to move. False (traced) when
// it still waits: the item has failed.
bool PlacedOverWaiting(const base::WriteFolder& into, const std::wstring& name, const std::wstring& waiting) {
  if (into.Delete(waiting)) return true;
  const std::wstring outOfTheWay = waiting + kOutOfTheWaySuffix;
  if (into.MoveIn(into, waiting, outOfTheWay, kReplace) == Moved::kMoved) {
    DeleteNowOrAtRestart(into, outOfTheWay);
    return true;
  }
  DownloadLog("placed, but an older file still waits for the restart: %s\n", Narrow(into.path() + name).c_str());
  return false;
}

// Moves the source file beside its target as waiting (read-only cleared: a
// read-only file left waiting could be neither deleted nor replaced by a
// later run's newer file) and registers it to replace the target at the next
// restart. A file an earlier run left waiting stays aside until the new one
// is registered: when the registration fails, the new file goes back to the
// source, where the next run finds and places it, and the older one waits
// again under its own registration. False when nothing new waits.
bool LeaveToRestart(const base::WriteFolder& from, const std::wstring& name, const base::WriteFolder& into,
                    const std::wstring& waiting) {
  const std::wstring older = waiting + kOutOfTheWaySuffix;
  const bool olderAside = into.MoveIn(into, waiting, older, kReplace) == Moved::kMoved;
  bool registered = false;
  if (into.MoveIn(from, name, waiting, kReplace, /*clearReadOnly=*/true) == Moved::kMoved) {
    registered = RegisterForRestart(into, waiting, name);
    if (!registered) from.MoveIn(into, waiting, name, kReplace);
  }
  if (olderAside) {
    if (registered) {
      DeleteNowOrAtRestart(into, older);
    } else {
      into.MoveIn(into, older, waiting, kReplace);
    }
  }
  return registered;
}

// What became of one file of the move.
enum class Placing {
  kPlaced,      // in place, or left to the restart
  kFailed,      // left where it was (traced)
  kFolderLost,  // the target folder no longer stands where it did: nothing more goes into it
};

// Puts the file name of from onto the same name in into. A target that cannot
// be replaced (open by a running program) is renamed to name + ".del", which
// is deleted at the next restart, and the move is tried again. A target that
// can be neither replaced nor renamed is left to the restart: the file moves
// beside it (kAtRestartSuffix) and is registered to replace it then ("KX="
// trace). kFailed (traced) when the target is a folder, which is never
// replaced nor moved aside, when name reaches an entry of another name, when the file is a link or shares its bytes with
// another name, when it could not even be left to the restart, or when an
// older file still waits to replace it.
Placing MoveOneFile(const base::WriteFolder& from, const std::wstring& name, const base::WriteFolder& into) {
  if (const MoveSeam seam = g_moveSeam.load()) seam(g_moveSeamContext, into.path(), name);
  const std::wstring target = into.path() + name;
  // The name must be the own name of what it reaches: an entry reached by
  // another of its names (an 8.3 alias) is neither replaced, nor moved
  // aside, nor left to the restart to be replaced then.
  const base::EntryAtName there = base::LookUpEntry(into.path(), name);
  if (!there.ownName) {
    DownloadLog("another name of an entry, left as it is: %s\n", Narrow(target).c_str());
    return Placing::kFailed;
  }
  const DWORD targetAttributes = there.attributes;
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DownloadLog("folder in place of a file, left as it is: %s\n", Narrow(target).c_str());
    return Placing::kFailed;
  }
  const std::wstring waiting = name + kAtRestartSuffix;
  switch (into.MoveIn(from, name, name, kReplace)) {
    case Moved::kMoved:
      return PlacedOverWaiting(into, name, waiting) ? Placing::kPlaced : Placing::kFailed;
    case Moved::kRefused:
      DownloadLog("link or shared file in the source not moved: %s\n", Narrow(from.path() + name).c_str());
      return Placing::kFailed;
    case Moved::kElsewhere:
      DownloadLog("folder no longer in place, nothing more moved into it: %s\n", Narrow(into.path()).c_str());
      return Placing::kFolderLost;
    case Moved::kFailed:
      break;
  }
  const std::wstring aside = name + kOutOfTheWaySuffix;
  if (into.MoveIn(into, name, aside, kReplace) == Moved::kMoved) {
    const bool placed = into.MoveIn(from, name, name, kReplace) == Moved::kMoved;
    // Without the new file, the old one goes back: a missing file until the
    // restart would be worse than an old one.
    const bool restored = placed || into.MoveIn(into, aside, name, kReplace) == Moved::kMoved;
    if (!restored || placed) into.RenameAtRestart(aside, std::wstring());
    if (placed) return PlacedOverWaiting(into, name, waiting) ? Placing::kPlaced : Placing::kFailed;
  }
  if (!LeaveToRestart(from, name, into, waiting)) {
    DownloadLog("not placed, nor left to the restart: %s\n", Narrow(target).c_str());
    return Placing::kFailed;
  }
  DownloadLog("KX=%s", Narrow(target).c_str());
  return Placing::kPlaced;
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

// Moves the entries of from into into, both prepared and held for the whole
// of it: neither can be renamed or swapped for a link while its entries
// move. Each folder below is prepared from its parent (a link standing where
// the tree has a folder is never written through: it could lead anywhere on
// the machine) and held in turn while its own entries move.
bool MoveEntries(const base::WriteFolder& from, const base::WriteFolder& into) {
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW((from.path() + L"*.*").c_str(), &entry));
  if (!find.Found()) {
    // A folder emptied meanwhile has nothing to move; one that exists but
    // cannot be listed has not been moved.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
  }
  // Every entry is tried even after a failure, so that one locked file does
  // not keep the rest of the tree out of place; only a target folder that no
  // longer stands where it was ends the moves into it.
  bool allInPlace = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    bool ok = false;
    if (base::IsReparsePoint(entry.dwFileAttributes)) {
      // Unpacking makes no links: one in the source was planted.
      DownloadLog("link in the source not moved: %s\n", Narrow(from.path() + name).c_str());
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      base::WriteFolder subFrom;
      base::WriteFolder subInto;
      if (!subInto.PrepareChild(into, name)) {
        const DWORD error = GetLastError();
        DownloadLog(error == base::kLinkOnTheWay ? "link in place of a folder, nothing written through it: %s\n"
                    : error == ERROR_DIRECTORY   ? "file in place of a folder, left as it is: %s\n"
                                                 : "folder not made: %s\n",
                    Narrow(into.path() + name).c_str());
      } else if (!subFrom.PrepareChild(from, name)) {
        DownloadLog("link in the source not moved: %s\n", Narrow(from.path() + name).c_str());
      } else {
        ok = MoveEntries(subFrom, subInto);
      }
    } else {
      const Placing placing = MoveOneFile(from, name, into);
      if (placing == Placing::kFolderLost) return false;
      ok = placing == Placing::kPlaced;
    }
    allInPlace = allInPlace && ok;
  } while (FindNextFileW(find.get(), &entry));
  return allInPlace && GetLastError() == ERROR_NO_MORE_FILES;
}

}  // namespace

bool MoveDirectoryTree(const std::wstring& source, const std::wstring& target) {
  // An empty folder name would put the drive's root in its place.
  if (source.empty() || target.empty()) return false;
  // The target first, made when missing, as the caller names it.
  base::WriteFolder into;
  const bool intoReady = into.PrepareGiven(target);
  const DWORD sourceAttributes = GetFileAttributesW(source.c_str());
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) {
    // A missing source has nothing to move.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (!intoReady) {
    DownloadLog("target folder not made: %s\n", Narrow(target).c_str());
    return false;
  }
  base::WriteFolder from;
  if (!(sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) || !from.PrepareGiven(source)) return false;
  return MoveEntries(from, into);
}

bool MoveDirectoryTree(const base::WriteFolder& source, const base::WriteFolder& target) {
  if (!source.prepared() || !target.prepared()) return false;
  return MoveEntries(source, target);
}

bool MoveDirectoryTree(const std::string& source, const std::string& target) {
  return MoveDirectoryTree(base::NarrowToWide(source, CP_ACP), base::NarrowToWide(target, CP_ACP));
}

void SetRestartRegistrationForTest(RestartRegistration registration) { g_restartRegistration = registration; }

void SetMoveSeamForTest(MoveSeam seam, void* context) {
  g_moveSeamContext = context;
  g_moveSeam = seam;
}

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
