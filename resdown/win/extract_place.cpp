#include "extract_place.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>

#include "archive/archive_extract.h"
#include "archive/sevenzip_archive.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/text.h"
#include "download/update_core.h"

namespace resdown {

namespace {

constexpr size_t kReportLineMax = 160;  // one line of the memory report
constexpr int kReportWidth = 7;         // numbers right-aligned in this many columns

// Keeps the memory state taken before each item and reports it when the
// item cannot be unpacked; leaves out every item but onlyItem when given.
class MemoryReportObserver final : public IExtractObserver {
 public:
  MemoryReportObserver(IResDownHost& host, const char* onlyItem) : host_(host), keepsAll_(onlyItem == nullptr) {
    for (const char* c = onlyItem; c != nullptr && *c != '\0'; ++c) onlyItem_.push_back(static_cast<unsigned char>(*c));
  }

  bool KeepItem(std::u16string_view name) override { return keepsAll_ || name == onlyItem_; }

  void BeforeDecode(const SevenZipArchive&, uint32_t) override {
    snapshot_ = MEMORYSTATUSEX{};
    snapshot_.dwLength = sizeof snapshot_;
    GlobalMemoryStatusEx(&snapshot_);
  }

  void DecodeFailed(const SevenZipArchive& archive, uint32_t index) override {
    const auto kb = [](DWORDLONG bytes) { return static_cast<int64_t>(bytes / 1024); };
    Line("There is  %*ld percent of memory in use.\n", static_cast<long>(snapshot_.dwMemoryLoad));
    Line("There are %*" PRId64 " total KB of physical memory.\n", kb(snapshot_.ullTotalPhys));
    Line("There are %*" PRId64 " free  KB of physical memory.\n", kb(snapshot_.ullAvailPhys));
    Line("There are %*" PRId64 " total KB of paging file.\n", kb(snapshot_.ullTotalPageFile));
    Line("There are %*" PRId64 " free  KB of paging file.\n", kb(snapshot_.ullAvailPageFile));
    Line("There are %*" PRId64 " total KB of virtual memory.\n", kb(snapshot_.ullTotalVirtual));
    Line("There are %*" PRId64 " free  KB of virtual memory.\n", kb(snapshot_.ullAvailVirtual));
    Line("There are %*" PRId64 " free  KB of extended memory.\n", kb(snapshot_.ullAvailExtendedVirtual));
    char text[kReportLineMax];
    std::snprintf(text, sizeof text, "****Extract 7Z File fail *** Alloc memory %ld KB",
                  static_cast<long>(archive.BlockUnpackSize(index) / 1024));
    host_.DebugOutput(text);
  }

 private:
  template <typename Value>
  void Line(const char* format, Value value) {
    char text[kReportLineMax];
    std::snprintf(text, sizeof text, format, kReportWidth, value);
    host_.DebugOutput(text);
  }

  IResDownHost& host_;
  const bool keepsAll_;
  std::u16string onlyItem_;  // an ASCII name
  MEMORYSTATUSEX snapshot_{};
};

}  // namespace

int Extract7zArchive(const std::string& archivePath, const std::string& destFolder, IResDownHost& host,
                     const char* onlyItem) {
  MemoryReportObserver observer(host, onlyItem);
  const std::wstring archive = base::NarrowToWide(archivePath, CP_ACP);
  const std::wstring folder = base::NarrowToWide(destFolder, CP_ACP);
  switch (ExtractArchiveObserved(archive.c_str(), folder.c_str(), observer)) {
    case ExtractOutcome::kDone:
      host.DebugOutput(archivePath.c_str());
      host.DebugOutput(" extract success\n");
      return kExtractDone;
    case ExtractOutcome::kNotOpened:
      return kExtractNotOpened;
    case ExtractOutcome::kFailed:
      break;
  }
  return kExtractFailed;
}

int ExtractArchiveToFolder(const std::string& archivePath, const std::string& folder, IResDownHost& host,
                           const char* onlyItem) {
  if (archivePath.empty() || folder.empty()) return kExtractNotOpened;
  return Extract7zArchive(archivePath, folder + "\\", host, onlyItem);
}

bool EmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (!find.Found()) return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  bool emptied = true;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      emptied = EmptyFolder(path) && RemoveDirectoryW(path.c_str()) && emptied;
    } else {
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      emptied = DeleteFileW(path.c_str()) && emptied;
    }
  } while (FindNextFileW(find.get(), &entry));
  return emptied;
}

bool ExtractAndPlace(const std::string& packageName, int packageId, const std::string& root, IResDownHost& host) {
  if (root.empty()) return false;
  const std::string archive = root + "\\Download\\0\\" + std::to_string(packageId) + "-" + packageName;
  const std::string unpackFolder = root + "\\Download\\tmp\\";
  // Leftovers of an earlier package would be placed again with this one.
  if (!EmptyFolder(base::NarrowToWide(root + "\\Download\\tmp", CP_ACP))) return false;
  if (!base::JudgeDir(unpackFolder.c_str())) return false;
  const int unpacked = Extract7zArchive(archive, unpackFolder, host);
  if (unpacked != kExtractDone) {
    // Complete by length but damaged: the next request fetches it afresh.
    if (unpacked == kExtractFailed) DeleteFileA(archive.c_str());
    return false;
  }
  return down::MoveDirectoryTree(root + "\\Download\\tmp", root);
}

}  // namespace resdown
