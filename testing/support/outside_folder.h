// A small folder outside the folder under test, for the cases that plant a
// link where a program writes: it holds a sentinel file, and Changes() says
// whether anything in it (its entries, their bytes, their attributes) is
// different from when it was made.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>

namespace testlinks {

class OutsideFolder {
 public:
  static constexpr const wchar_t* kSentinel = L"sentinel.ini";

  // Makes folder (its parent must exist) with the sentinel file in it,
  // read-only when asked.
  explicit OutsideFolder(std::wstring folder, bool readOnlySentinel = false) : path_(std::move(folder)) {
    CreateDirectoryW(path_.c_str(), nullptr);
    const std::string bytes = "[INFO]\r\nowner=outside\r\n";
    HANDLE file = CreateFileW(sentinel().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    DWORD written = 0;
    made_ = file != INVALID_HANDLE_VALUE &&
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (readOnlySentinel) made_ = made_ && SetFileAttributesW(sentinel().c_str(), FILE_ATTRIBUTE_READONLY);
    before_ = Snapshot();
  }
  ~OutsideFolder() {
    for (const auto& entry : Snapshot()) {
      const std::wstring path = path_ + L"\\" + entry.first;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(path_.c_str());
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;

  const std::wstring& path() const { return path_; }
  // Whether the folder and its sentinel were made as asked.
  bool made() const { return made_; }
  std::wstring sentinel() const { return path_ + L"\\" + kSentinel; }

  // Empty when the folder is as it was made; else what differs.
  std::string Changes() const {
    const auto now = Snapshot();
    std::string changes;
    for (const auto& entry : before_) {
      const auto found = now.find(entry.first);
      if (found == now.end()) {
        changes += " gone:" + Narrow(entry.first);
      } else if (found->second != entry.second) {
        changes += " changed:" + Narrow(entry.first);
      }
    }
    for (const auto& entry : now) {
      if (before_.find(entry.first) == before_.end()) changes += " new:" + Narrow(entry.first);
    }
    return changes;
  }
  bool Untouched() const { return Changes().empty(); }

 private:
  // name -> (attributes, bytes) of every entry.
  using Entries = std::map<std::wstring, std::pair<DWORD, std::string>>;

  static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

  Entries Snapshot() const {
    Entries entries;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      std::string bytes;
      HANDLE file = CreateFileW((path_ + L"\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
        CloseHandle(file);
      }
      entries[name] = {entry.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE, bytes};
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return entries;
  }

  std::wstring path_;
  bool made_ = false;
  Entries before_;
};

}  // namespace testlinks
