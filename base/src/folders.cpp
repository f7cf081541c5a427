#include "base/folders.h"

#include "base/handles.h"

namespace base {

namespace {

// Removes the link itself; what it points to stays as it is.
bool RemoveLink(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return RemoveDirectoryW(path.c_str()) != 0;
  return DeleteFileW(path.c_str()) != 0;
}

bool DeleteOneFile(const std::wstring& path, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  return DeleteFileW(path.c_str()) != 0;
}

// Empties a folder known to be a real directory (not a link).
bool EmptyDirectory(const std::wstring& folder) {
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
    if (IsReparsePoint(entry.dwFileAttributes)) {
      removed = RemoveLink(path, entry.dwFileAttributes);
    } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      removed = EmptyDirectory(path) && RemoveDirectoryW(path.c_str());
    } else {
      removed = DeleteOneFile(path, entry.dwFileAttributes);
    }
    emptied = removed && emptied;
  } while (FindNextFileW(find.get(), &entry));
  return emptied;
}

}  // namespace

bool EmptyFolder(const std::wstring& folder) {
  if (folder.empty()) return false;  // "\*" would list the drive's root
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (IsReparsePoint(attributes)) return RemoveLink(folder, attributes);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return EmptyDirectory(folder);
}

bool RemoveFolderTree(const std::wstring& folder) {
  if (!EmptyFolder(folder)) return false;
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || RemoveDirectoryW(folder.c_str()) != 0;
}

}  // namespace base
