#include "download/tree_fit.h"

#include <windows.h>

#include <atomic>
#include <vector>

#include "base/entry_name.h"
#include "base/folders.h"
#include "base/handles.h"
#include "base/text.h"
#include "download/trace.h"

namespace down {

namespace {

bool IsFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Why the item cannot take its place at target (attributes there, or
// INVALID_FILE_ATTRIBUTES when nothing is), or null when it can.
const char* KindConflict(DWORD item, DWORD there) {
  if (base::IsReparsePoint(item)) return "link in the tree";
  if (IsFolder(item)) {
    if (base::IsReparsePoint(there)) return "link in place of a folder";
    if (there != INVALID_FILE_ATTRIBUTES && !IsFolder(there)) return "file in place of a folder";
    return nullptr;
  }
  return IsFolder(there) ? "folder in place of a file" : nullptr;
}

std::atomic<TreeFitSeam> g_seam{nullptr};
void* g_seamContext = nullptr;

bool EntriesFit(const base::WriteFolder& source, const base::WriteFolder& target);

// A folder of source that the target has too: both are entered from their
// held parents and held while their entries are compared.
bool SubtreeFits(const base::WriteFolder& source, const base::WriteFolder& target, const std::wstring& name) {
  base::WriteFolder subSource;
  base::WriteFolder subTarget;
  if (!subSource.PrepareChild(source, name) || !subTarget.PrepareChild(target, name)) {
    DownloadLog("folder not entered, the tree is not moved: %s\n",
                base::WideToNarrow(target.path() + name, CP_ACP).c_str());
    return false;
  }
  return EntriesFit(subSource, subTarget);
}

bool EntriesFit(const base::WriteFolder& source, const base::WriteFolder& target) {
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW((source.path() + L"*").c_str(), &entry));
  if (!find.Found()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring targetItem = target.path() + name;
    // A name that reaches an entry of another name (its 8.3 alias) would
    // replace that entry, or enter that folder, in the item's stead.
    const base::EntryAtName atTarget = base::LookUpEntry(target.path(), name);
    const DWORD there = atTarget.attributes;
    const char* conflict = atTarget.ownName ? KindConflict(entry.dwFileAttributes, there) : "another name of an entry";
    if (conflict != nullptr) {
      DownloadLog("%s, the tree is not moved: %s\n", conflict, base::WideToNarrow(targetItem, CP_ACP).c_str());
      return false;
    }
    // Below a folder the target does not have yet, every item is new.
    if (IsFolder(entry.dwFileAttributes) && there != INVALID_FILE_ATTRIBUTES &&
        !SubtreeFits(source, target, name)) {
      return false;
    }
  } while (FindNextFileW(find.get(), &entry));
  return GetLastError() == ERROR_NO_MORE_FILES;
}

// The identity of the file or folder a path leads to (through any of its
// names: long, short, or a link); false when nothing can be opened there.
bool IdentityOfPath(const std::wstring& path, base::FileIdentity* identity) {
  const base::OwnedHandle item(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return item.valid() && base::IdentityOf(item.get(), identity);
}

}  // namespace

bool ReachesAWorkFolder(const base::WriteFolder& source, const base::WriteFolder& target,
                        std::initializer_list<const wchar_t*> workFolders) {
  std::vector<base::FileIdentity> work;
  for (const wchar_t* name : workFolders) {
    base::FileIdentity identity;
    if (IdentityOfPath(target.path() + name, &identity)) work.push_back(identity);
  }
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW((source.path() + L"*").c_str(), &entry));
  if (!find.Found()) {
    DownloadLog("tree not listed, not placed: %s\n", base::WideToNarrow(source.path(), CP_ACP).c_str());
    return true;
  }
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    base::FileIdentity there;
    if (!IdentityOfPath(target.path() + name, &there)) continue;
    for (const base::FileIdentity& folder : work) {
      if (there == folder) {
        DownloadLog("an item reaches the placer's own work folder, the tree is not placed: %s\n",
                    base::WideToNarrow(target.path() + name, CP_ACP).c_str());
        return true;
      }
    }
  } while (FindNextFileW(find.get(), &entry));
  return GetLastError() != ERROR_NO_MORE_FILES;
}

bool TreeFitsInto(const base::WriteFolder& source, const base::WriteFolder& target) {
  if (const TreeFitSeam seam = g_seam.load()) seam(g_seamContext, source.path(), target.path());
  if (!source.prepared() || !target.prepared()) return false;
  return EntriesFit(source, target);
}

void SetTreeFitSeamForTest(TreeFitSeam seam, void* context) {
  g_seamContext = context;
  g_seam = seam;
}

}  // namespace down
