// A fresh folder under the temp folder for one test, removed with its
// contents when the test ends.
#pragma once

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/text.h"

namespace testfs {

// Calls visit(entry) for each entry of folder but "." and "..".
template <typename Visit>
void ForEachEntry(const std::wstring& folder, Visit visit) {
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!find.Found()) return;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") visit(entry);
  } while (FindNextFileW(find.get(), &entry));
}

// Removes a file or a folder tree; missing is fine. A link is removed as a
// link, never entered (a test may plant one pointing out of its folder).
inline void RemoveTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(path.c_str());
    else DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
    return;
  }
  ForEachEntry(path, [&](const WIN32_FIND_DATAW& entry) { RemoveTree(path + L"\\" + entry.cFileName); });
  RemoveDirectoryW(path.c_str());
}

// Copies a folder tree (files and subfolders) into to, made when missing;
// files already there are overwritten.
inline void CopyTree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  ForEachEntry(from, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring name = entry.cFileName;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CopyTree(from + L"\\" + name, to + L"\\" + name);
    } else {
      CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
    }
  });
}

class TempFolder {
 public:
  TempFolder() : TempFolder(std::wstring()) {}
  // A fresh folder under parent (empty: the temp folder).
  explicit TempFolder(const std::wstring& parent) {
    static LONG counter = 0;
    std::wstring under = parent.empty() ? std::wstring() : parent + L"\\";
    if (under.empty()) {
      wchar_t temp[MAX_PATH];
      const DWORD n = GetTempPathW(MAX_PATH, temp);
      under.assign(temp, n);
    }
    path_ = under + L"dltest_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(InterlockedIncrement(&counter));
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { RemoveTree(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, without a trailing backslash.
  const std::wstring& Wide() const { return path_; }
  std::string Narrow() const { return base::WideToNarrow(path_, CP_ACP); }
  std::wstring Wide(const std::wstring& relative) const { return path_ + L"\\" + relative; }
  std::string Narrow(const std::string& relative) const { return Narrow() + "\\" + relative; }

 private:
  std::wstring path_;
};

inline bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
  return ok && written == bytes.size();
}

// The file's bytes, or "<missing>" when it cannot be opened.
inline std::string ReadWholeFile(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(h);
  return bytes;
}

// Names of the entries of folder (files and folders), sorted.
inline std::vector<std::wstring> Entries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) { names.push_back(entry.cFileName); });
  std::sort(names.begin(), names.end());
  return names;
}

inline bool IsDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every entry under folder, relative with "\" separators: a folder as "<folder>", a file with its bytes.
inline std::map<std::wstring, std::string> TreeWithBytes(const std::wstring& folder) {
  std::map<std::wstring, std::string> tree;
  for (const std::wstring& name : Entries(folder)) {
    const std::wstring path = folder + L"\\" + name;
    if (!IsDirectory(path)) {
      tree[name] = ReadWholeFile(path);
      continue;
    }
    tree[name] = "<folder>";
    for (const auto& below : TreeWithBytes(path)) tree[name + L"\\" + below.first] = below.second;
  }
  return tree;
}

}  // namespace testfs
