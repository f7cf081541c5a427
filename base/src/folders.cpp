#include "base/folders.h"

#include "base/handles.h"
#include "base/names.h"
#include "base/paths.h"
#include "base/write_folder.h"

namespace base {

namespace {

// Removes the link itself; what it points to stays as it is.
bool RemoveLink(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

bool EmptyDirectory(const std::wstring& folder, const WriteFolder& files);

// Empties the real folder at path, then removes it when removeToo. It is held
// meanwhile (HoldFolder), so it cannot be swapped for a link while its
// contents go; a link swapped in since it was listed is removed as a link.
bool EmptyHeld(const std::wstring& path, bool removeToo) {
  OwnedHandle held(HoldFolder(path));
  if (!held.valid()) return GetLastError() == kLinkOnTheWay && RemoveLink(path, FILE_ATTRIBUTE_DIRECTORY);
  // Its files go by WriteFolder's rule (the folder is its own top: held above).
  WriteFolder files;
  if (!files.Prepare(path, path) || !EmptyDirectory(path, files)) return false;
  held.Reset();
  return !removeToo || RemoveDirectoryW(path.c_str()) != 0;
}

// Empties a folder known to be a real directory (not a link), held by the
// caller; files is that folder, prepared.
bool EmptyDirectory(const std::wstring& folder, const WriteFolder& files) {
  WIN32_FIND_DATAW entry;
  ScopedFind find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!find.Found()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  bool emptied = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    bool removed;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      removed = IsReparsePoint(entry.dwFileAttributes) ? RemoveLink(path, entry.dwFileAttributes)
                                                       : EmptyHeld(path, true);
    } else {
      // A file, a link to one or one name of a file with more: attributes
      // are changed only on a file of its own lying here (WriteFolder::Remove).
      removed = files.Remove(name);
    }
    emptied = removed && emptied;
  } while (FindNextFileW(find.get(), &entry));
  return emptied;
}

// EmptyFolder, and the folder itself too when removeToo.
bool EmptyBelow(const std::wstring& top, const std::wstring& folder, bool removeToo) {
  if (folder.empty()) return false;  // "\*" would list the drive's root
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  // The folders from below top down to the parent are checked for links and
  // held while the folder is emptied: a link planted on the way, or swapped
  // in meanwhile, never carries the emptying elsewhere.
  std::wstring full = FullPath(folder);
  while (full.size() > 1 && IsSeparator(full.back())) full.pop_back();
  const size_t cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 == full.size()) return false;
  const std::wstring parent = full.substr(0, cut + 1);
  WriteFolder parentHeld;
  if (!parentHeld.Prepare(top.empty() ? parent : top, parent)) return false;
  const DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (IsReparsePoint(attributes)) return RemoveLink(full, attributes);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return EmptyHeld(full, removeToo);
}

}  // namespace

bool EmptyFolder(const std::wstring& top, const std::wstring& folder) { return EmptyBelow(top, folder, false); }

bool RemoveFolderTree(const std::wstring& top, const std::wstring& folder) { return EmptyBelow(top, folder, true); }

}  // namespace base
