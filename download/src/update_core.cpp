#include "download/update_core.h"

#include <atomic>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "base/deferred_work.h"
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

#include "base/handles.h"

namespace down {

namespace {

constexpr UINT kPackageProgressPeriodMs = 500;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

using Moved = base::WriteFolder::Moved;

std::atomic<MoveSeam> g_moveSeam{nullptr};
void* g_moveSeamContext = nullptr;

std::string Narrow(const std::wstring& text) { return base::WideToNarrow(text, CP_ACP); }

// A placement of a tree: every entry it moves, makes or puts aside is a
// step, undone in reverse order when any entry fails, so the target is
// changed whole or not at all. Every folder of both trees stays held until
// the placement is committed or undone.
class Placement {
 public:
  explicit Placement(const base::WriteFolder& top) : top_(top) {}
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

  // Moves the entries of from into into (relative: into's name below the
  // top, empty or ending with '\'). False at the first entry that fails
  // (traced); the steps done so far stay for Undo.
  bool MoveEntries(const base::WriteFolder& from, const base::WriteFolder& into, const std::wstring& relative);
  // The tree is in: the old entries put aside are deleted, and what must
  // wait (a file whose target is in use, an old file that cannot be deleted
  // now) is recorded for the next run. False, with the placement undone,
  // when a waiting file could not be recorded.
  bool Commit();
  // Puts the target back as it was: the new files go back to the source,
  // the old ones to their names, the folders made are removed.
  void Undo();

 private:
  struct Step {
    const base::WriteFolder* from = nullptr;  // the file's source folder; null for a folder made
    const base::WriteFolder* into = nullptr;  // where it went (the parent of a folder made)
    std::wstring name;                         // its name in from (a folder made: in into)
    std::wstring placedAs;                     // the name it took in into; empty: none
    std::wstring original;                     // an entry of into put aside, and ...
    std::wstring aside;                        // ... the name it lies under meanwhile; empty: none
    std::wstring relative;                     // name's entry below the top
    size_t madeFolder = 0;                     // a folder made: its hold in folders_ (+1)
  };

  // Puts what stands at original in into aside (kAsideSuffix) as a step.
  bool PutAside(const base::WriteFolder& into, const std::wstring& original, const std::wstring& relative);
  bool PlaceFile(const base::WriteFolder& from, const std::wstring& name, const base::WriteFolder& into,
                 const std::wstring& relative);
  bool PlaceFolder(const base::WriteFolder& from, const std::wstring& name, const base::WriteFolder& into,
                   const std::wstring& relative);

  const base::WriteFolder& top_;
  std::vector<std::unique_ptr<base::WriteFolder>> folders_;
  std::vector<Step> steps_;
};

bool Placement::PutAside(const base::WriteFolder& into, const std::wstring& original, const std::wstring& relative) {
  const std::wstring aside = original + base::kAsideSuffix;
  if (into.MoveIn(into, original, aside, /*replace=*/true) != Moved::kMoved) return false;
  steps_.push_back(Step{nullptr, &into, std::wstring(), std::wstring(), original, aside, relative + original, 0});
  return true;
}

// A file goes onto its name; what stood there goes aside first. A target
// that cannot be put aside (open without delete sharing: a running program)
// is left as it is and the file waits beside it (kWaitingSuffix, read-only
// cleared so the next run can move it again) for the next run to place it.
// A file an earlier run left waiting goes aside too: it would put older
// bytes over the new ones. Refused (traced): a name that reaches an entry
// of another name, a folder in the file's place, a link or a file of
// several names in the source, a target folder swapped meanwhile.
bool Placement::PlaceFile(const base::WriteFolder& from, const std::wstring& name, const base::WriteFolder& into,
                          const std::wstring& relative) {
  if (const MoveSeam seam = g_moveSeam.load()) seam(g_moveSeamContext, into.path(), name);
  const std::wstring target = into.path() + name;
  // The name must be the own name of what it reaches: an entry reached by
  // another of its names (an 8.3 alias, or an entry this placement made) is
  // neither replaced nor put aside.
  const base::EntryAtName there = base::LookUpEntry(into.path(), name);
  if (!there.ownName) {
    DownloadLog("another name of an entry, left as it is: %s\n", Narrow(target).c_str());
    return false;
  }
  if (there.exists && (there.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DownloadLog("folder in place of a file, left as it is: %s\n", Narrow(target).c_str());
    return false;
  }
  std::wstring placedAs = name;
  if (there.exists && !PutAside(into, name, relative)) placedAs = name + base::kWaitingSuffix;
  const std::wstring waiting = name + base::kWaitingSuffix;
  if (base::LookUpEntry(into.path(), waiting).exists && !PutAside(into, waiting, relative)) {
    DownloadLog("an older file still waits for its place: %s\n", Narrow(target).c_str());
    return false;
  }
  switch (into.MoveIn(from, name, placedAs, /*replace=*/false, /*clearReadOnly=*/placedAs != name)) {
    case Moved::kMoved:
      break;
    case Moved::kRefused:
      DownloadLog("link or shared file in the source not moved: %s\n", Narrow(from.path() + name).c_str());
      return false;
    case Moved::kElsewhere:
      DownloadLog("folder no longer in place, nothing more moved into it: %s\n", Narrow(into.path()).c_str());
      return false;
    case Moved::kFailed:
      DownloadLog("not placed: %s\n", Narrow(target).c_str());
      return false;
  }
  steps_.push_back(Step{&from, &into, name, placedAs, std::wstring(), std::wstring(), relative + name, 0});
  return true;
}

// A folder of the tree is entered from its held parent, made when missing (a
// step: removed again on Undo), and held until the placement ends. A link
// standing where the tree has a folder is never written through.
bool Placement::PlaceFolder(const base::WriteFolder& from, const std::wstring& name, const base::WriteFolder& into,
                            const std::wstring& relative) {
  const base::EntryAtName there = base::LookUpEntry(into.path(), name);
  if (!there.ownName) {
    DownloadLog("another name of an entry, left as it is: %s\n", Narrow(into.path() + name).c_str());
    return false;
  }
  auto subInto = std::make_unique<base::WriteFolder>();
  if (!subInto->PrepareChild(into, name)) {
    const DWORD error = GetLastError();
    DownloadLog(error == base::kLinkOnTheWay ? "link in place of a folder, nothing written through it: %s\n"
                : error == ERROR_DIRECTORY   ? "file in place of a folder, left as it is: %s\n"
                                             : "folder not made: %s\n",
                Narrow(into.path() + name).c_str());
    return false;
  }
  const base::WriteFolder& heldInto = *subInto;
  folders_.push_back(std::move(subInto));
  if (!there.exists) {
    steps_.push_back(Step{nullptr, &into, name, std::wstring(), std::wstring(), std::wstring(), relative + name,
                          folders_.size()});
  }
  auto subFrom = std::make_unique<base::WriteFolder>();
  if (!subFrom->PrepareChild(from, name)) {
    DownloadLog("link in the source not moved: %s\n", Narrow(from.path() + name).c_str());
    return false;
  }
  const base::WriteFolder& heldFrom = *subFrom;
  folders_.push_back(std::move(subFrom));
  return MoveEntries(heldFrom, heldInto, relative + name + L"\\");
}

bool Placement::MoveEntries(const base::WriteFolder& from, const base::WriteFolder& into,
                            const std::wstring& relative) {
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW((from.path() + L"*.*").c_str(), &entry));
  if (!find.Found()) {
    // A folder emptied meanwhile has nothing to move; one that exists but
    // cannot be listed has not been moved.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    bool ok = false;
    if (base::IsReparsePoint(entry.dwFileAttributes)) {
      // Unpacking makes no links: one in the source was planted.
      DownloadLog("link in the source not moved: %s\n", Narrow(from.path() + name).c_str());
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = PlaceFolder(from, name, into, relative);
    } else {
      ok = PlaceFile(from, name, into, relative);
    }
    if (!ok) return false;
  } while (FindNextFileW(find.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

void Placement::Undo() {
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    bool back = true;
    if (step->madeFolder != 0) {
      folders_[step->madeFolder - 1].reset();  // its hold would keep the removal out
      back = step->into->RemoveEmptyFolder(step->name);
    }
    if (!step->placedAs.empty()) {
      back = step->from->MoveIn(*step->into, step->placedAs, step->name, /*replace=*/false) == Moved::kMoved;
    }
    if (!step->aside.empty()) {
      back = step->into->MoveIn(*step->into, step->aside, step->original, /*replace=*/true) == Moved::kMoved && back;
    }
    if (!back) DownloadLog("not put back as it was: %s\n", Narrow(top_.path() + step->relative).c_str());
  }
  steps_.clear();
}

bool Placement::Commit() {
  std::vector<std::wstring> waiting;
  for (const Step& step : steps_) {
    if (!step.placedAs.empty() && step.placedAs != step.name) waiting.push_back(step.relative);
  }
  if (!waiting.empty() && !base::RecordDeferredWork(top_, waiting)) {
    DownloadLog("not recorded for the next run: %s\n", Narrow(top_.path() + waiting.front()).c_str());
    Undo();
    return false;
  }
  for (const Step& step : steps_) {
    if (!step.placedAs.empty() && step.placedAs != step.name) {
      DownloadLog("KX=%s", Narrow(top_.path() + step.relative).c_str());
    }
  }
  std::vector<std::wstring> stillAside;
  for (const Step& step : steps_) {
    if (!step.aside.empty() && !step.into->Remove(step.aside)) stillAside.push_back(step.relative);
  }
  // An old file a program still runs from goes at the next run; one that
  // cannot be recorded stays aside, where it replaces nothing.
  if (!stillAside.empty() && !base::RecordDeferredWork(top_, stillAside)) {
    DownloadLog("not recorded for the next run: %s\n", Narrow(top_.path() + stillAside.front()).c_str());
  }
  steps_.clear();
  return true;
}

// Places the tree of from into into (the top) whole, or changes nothing.
// What earlier runs left waiting in into is finished first.
bool PlaceWhole(const base::WriteFolder& from, const base::WriteFolder& into) {
  base::CompleteDeferredWork(into);
  Placement placement(into);
  if (!placement.MoveEntries(from, into, std::wstring())) {
    placement.Undo();
    return false;
  }
  return placement.Commit();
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
  return PlaceWhole(from, into);
}

bool MoveDirectoryTree(const base::WriteFolder& source, const base::WriteFolder& target) {
  if (!source.prepared() || !target.prepared()) return false;
  return PlaceWhole(source, target);
}

bool MoveDirectoryTree(const std::string& source, const std::string& target) {
  return MoveDirectoryTree(base::NarrowToWide(source, CP_ACP), base::NarrowToWide(target, CP_ACP));
}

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
