#include "base/folders.h"

#include <algorithm>
#include <vector>

namespace base {

namespace {

bool EmptyHeld(const WriteFolder& folder);

// Removes the folder name in parent, entered from parent (never through a
// link: a link found in its place since the listing is removed as a link).
bool RemoveSubfolder(const WriteFolder& parent, const std::wstring& name) {
  WriteFolder child;
  if (child.EnterChildToRemove(parent, name)) return EmptyHeld(child) && child.RemoveEmptied();
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  // A link (Remove removes it as a link or leaves it) or a file swapped in.
  if (error == kLinkOnTheWay || error == ERROR_DIRECTORY) return parent.Remove(name);
  return false;
}

bool EmptyHeld(const WriteFolder& folder) {
  std::vector<WriteFolder::Entry> entries;
  if (!folder.ListEntries(&entries)) return false;
  // Files first: a folder is entered only once the files beside it are gone.
  std::stable_partition(entries.begin(), entries.end(), [](const WriteFolder::Entry& entry) {
    return !(entry.attributes & FILE_ATTRIBUTE_DIRECTORY) || IsReparsePoint(entry.attributes);
  });
  bool emptied = true;
  DWORD error = ERROR_SUCCESS;
  for (const WriteFolder::Entry& entry : entries) {
    const bool realFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsReparsePoint(entry.attributes);
    // A file, a link to a file or a folder, one name of a file with more:
    // attributes change only on a file of its own lying here.
    if (!(realFolder ? RemoveSubfolder(folder, entry.name) : folder.Remove(entry.name))) {
      emptied = false;
      error = GetLastError();
    }
  }
  if (!emptied) SetLastError(error);
  return emptied;
}

}  // namespace

bool EmptyFolder(const WriteFolder& folder) {
  if (!folder.prepared()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return EmptyHeld(folder);
}

bool RemoveFolderTree(const WriteFolder& parent, const std::wstring& name) {
  if (!parent.prepared()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return RemoveSubfolder(parent, name);
}

bool PrepareEmptyChild(const WriteFolder& parent, const std::wstring& name, WriteFolder* folder) {
  if (!folder->PrepareChild(parent, name)) {
    if (GetLastError() != kLinkOnTheWay || !parent.Remove(name) || !folder->PrepareChild(parent, name)) return false;
  }
  return EmptyFolder(*folder);
}

}  // namespace base
