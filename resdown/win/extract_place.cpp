#include "extract_place.h"

#include <windows.h>

#include <cinttypes>
#include <cstdio>

#include "archive/archive_extract.h"
#include "archive/sevenzip_archive.h"
#include "base/deferred_work.h"
#include "base/folders.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/write_folder.h"
#include "download/tree_fit.h"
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

  // The one item is matched ignoring case, as the file system would open it
  // by that name; of several such items only the first is taken.
  bool KeepItem(std::u16string_view name) override {
    if (keepsAll_) return true;
    if (onlyItemTaken_ || !SameNameIgnoringCase(name, onlyItem_)) return false;
    onlyItemTaken_ = true;
    return true;
  }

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

  static bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide text");
    return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                                reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
  }

  IResDownHost& host_;
  const bool keepsAll_;
  bool onlyItemTaken_ = false;
  std::u16string onlyItem_;  // an ASCII name
  MEMORYSTATUSEX snapshot_{};
};

}  // namespace

namespace {

// The outcome of an extraction of archivePath as Extract7zArchive answers it.
int ReportOutcome(const std::string& archivePath, IResDownHost& host, ExtractOutcome outcome) {
  switch (outcome) {
    case ExtractOutcome::kDone:
      host.DebugOutput(archivePath.c_str());
      host.DebugOutput(" extract success\n");
      return kExtractDone;
    case ExtractOutcome::kNotOpened:
      return kExtractNotOpened;
    case ExtractOutcome::kNotNow:
      return kExtractNotNow;
    case ExtractOutcome::kDamaged:
    case ExtractOutcome::kUnsupported:
    case ExtractOutcome::kFailed:
      break;
  }
  return kExtractFailed;
}

}  // namespace

int Extract7zArchive(const std::string& archivePath, const std::string& destFolder, IResDownHost& host,
                     const char* onlyItem) {
  MemoryReportObserver observer(host, onlyItem);
  const std::wstring archive = base::NarrowToWide(archivePath, CP_ACP);
  // The folder (osprel's root for the check list) is opened as named, the
  // one step where its path is trusted, and held until the unpack ends:
  // it cannot be renamed and swapped for a link meanwhile, and every folder
  // below it is reached from that hold.
  base::WriteFolder held;
  if (!held.PrepareGiven(base::NarrowToWide(destFolder, CP_ACP))) return kExtractFailed;
  return ReportOutcome(archivePath, host, ExtractArchiveObserved(archive.c_str(), held, observer));
}

int ExtractArchiveToFolder(const std::string& archivePath, const std::string& folder, IResDownHost& host,
                           const char* onlyItem) {
  if (archivePath.empty() || folder.empty()) return kExtractNotOpened;
  return Extract7zArchive(archivePath, folder + "\\", host, onlyItem);
}

bool ExtractAndPlace(const std::string& packageName, int packageId, const std::string& root, IResDownHost& host) {
  if (root.empty()) return false;
  const std::string archiveName = std::to_string(packageId) + "-" + packageName;
  const std::string archive = root + "\\Download\\0\\" + archiveName;
  const std::wstring rootWide = base::NarrowToWide(root, CP_ACP);
  // The root is opened as named; Download, tmp and the archives' folder are
  // reached from it by name and held until the package is placed: a link in
  // place of any of them is never unpacked into or removed through, and none
  // can be renamed or swapped meanwhile. Leftovers of an earlier package in
  // tmp would be placed again with this one: tmp is emptied first.
  base::WriteFolder rootHeld;
  base::WriteFolder download;
  base::WriteFolder tmpHeld;
  if (!rootHeld.PrepareGiven(rootWide) || !download.PrepareChild(rootHeld, L"Download") ||
      !base::PrepareEmptyChild(download, L"tmp", &tmpHeld)) {
    return false;
  }
  // Files an earlier placement left waiting (their targets were in use)
  // take their places before this package is placed over them.
  base::CompleteDeferredWork(rootHeld);
  MemoryReportObserver observer(host, nullptr);
  const ExtractOutcome outcome =
      ExtractArchiveObserved(base::NarrowToWide(archive, CP_ACP).c_str(), tmpHeld, observer);
  const int unpacked = ReportOutcome(archive, host, outcome);
  if (unpacked != kExtractDone) {
    // Complete by length but damaged (data or CRC errors, cut short): the
    // next request fetches it afresh. Nothing else is damage: a method the
    // reader lacks, an encrypted item or header, a name the code page cannot
    // hold, a failed write (a link on the way, a full disk) would fail again
    // with the same bytes fetched again, and a reader short of memory is not
    // the archive's fault (not unpacked now), so the archive stays.
    // Removed from Download\0 reached from the held root: never a file behind
    // a link in place of a folder.
    base::WriteFolder archiveFolder;
    if (outcome == ExtractOutcome::kDamaged && archiveFolder.PrepareChild(download, L"0")) {
      archiveFolder.Remove(archiveName);
    }
    return false;
  }
  // A tree that would turn a file of the root into a folder or a folder into
  // a file, or go through a link, is not placed at all, nor one whose items
  // reach Download (the pending archives, the unpack folder itself); the
  // move places the rest whole or undoes it. The archive is sound, so it
  // stays, as after any failed placement.
  return !down::ReachesAWorkFolder(tmpHeld, rootHeld, {L"Download"}) && down::TreeFitsInto(tmpHeld, rootHeld) &&
         down::MoveDirectoryTree(tmpHeld, rootHeld);
}

}  // namespace resdown
