#include "archive/archive_extract.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <string>
#include <vector>

#include "archive/sevenzip_archive.h"
#include "base/handles.h"
#include "base/names.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/write_folder.h"

namespace {

constexpr DWORD kMaxWriteBytes = 64u << 20;          // one WriteFile call at most
constexpr wchar_t kTemporaryPrefix[] = L"7x~";        // an item's bytes before it is complete
constexpr wchar_t kTemporarySuffix[] = L".tmp";
constexpr unsigned kTemporaryNumbers = 0x10000;       // temporary names of one process, in turn
constexpr size_t kMaxWidePath = MAX_PATH - 1;         // a path the wide calls take without a prefix

ExtractSeam g_extractSeam = nullptr;
void* g_extractSeamContext = nullptr;

struct PlannedItem {
  uint32_t index;
  std::wstring folderPart;  // the item's folders below the extraction folder, ends with "\" (or empty)
  std::wstring fileName;    // the item's own name
  std::string path;         // 8-bit output path
};

// Checks one item's name and works out where it goes.
bool PlanItem(const SevenZipArchive& archive, uint32_t index, const std::string& folder,
              const std::wstring& folderFull, PlannedItem* item) {
  const std::u16string name16 = archive.ItemName(index);
  const std::wstring name(name16.begin(), name16.end());
  if (!IsSafeItemName(name)) return false;
  // The folder part is cut from the wide name: in a double-byte code page a
  // trail byte of the 8-bit name may equal '\\'.
  std::wstring backslashed = name;
  std::replace(backslashed.begin(), backslashed.end(), L'/', L'\\');
  const size_t cut = backslashed.find_last_of(L'\\') + 1;
  std::string name8, folderPart8;
  if (!base::WideToNarrowExact(backslashed, CP_ACP, &name8) ||
      !base::WideToNarrowExact(backslashed.substr(0, cut), CP_ACP, &folderPart8)) {
    return false;
  }
  item->index = index;
  item->folderPart = backslashed.substr(0, cut);
  item->fileName = backslashed.substr(cut);
  item->path = folder + name8;
  if (item->path.size() > kMaxOutputPathBytes) return false;
  return LiesUnder(base::FullPath(item->path), folderFull);
}

// A name for an item's bytes before they are complete, unique among the
// extractions of this process.
std::wstring TemporaryName() {
  static std::atomic<unsigned> counter{0};
  wchar_t digits[8];
  std::swprintf(digits, sizeof digits / sizeof digits[0], L"%X", counter++ % kTemporaryNumbers);
  return std::wstring(kTemporaryPrefix) + digits + kTemporarySuffix;
}

// An item's bytes written into a fresh file beside the item as they are
// decoded, named by the handle they were written through only once every
// byte is written and checked: a write that fails (a full volume) or bytes
// that fail their check leave neither a truncated file nor its remains, and
// the file the item replaces stays. The temporary file goes beside the
// item; in a folder too deep for a temporary name, into the extraction
// folder (the same volume).
class ItemFile {
 public:
  ItemFile(const PlannedItem& item, base::WriteFolderTree& folders) : item_(&item), folders_(&folders) {}
  ~ItemFile() { Discard(); }
  ItemFile(ItemFile&&) = default;
  ItemFile& operator=(ItemFile&&) = default;

  const PlannedItem& item() const { return *item_; }

  // Makes the item's folders and its temporary file, once its first bytes
  // come (or it turns out empty): an item that fails before has made
  // neither. True when the file is open.
  bool Open() {
    if (file_.valid()) return true;
    target_ = folders_->Folder(item_->folderPart);
    if (target_ == nullptr) return false;
    temporary_ = TemporaryName();
    beside_ = target_->path().size() + temporary_.size() <= kMaxWidePath ? target_ : folders_->Top();
    if (beside_ == nullptr) return false;
    file_ = base::OwnedHandle(beside_->Open(temporary_, base::WriteOpen::kFresh,
                                            base::WriteAccess{GENERIC_WRITE | DELETE, 0, FILE_ATTRIBUTE_NORMAL}));
    return file_.valid();
  }

  bool Write(const uint8_t* data, size_t size) {
    if (!Open()) return false;
    while (size > 0) {
      const DWORD want = size < kMaxWriteBytes ? static_cast<DWORD>(size) : kMaxWriteBytes;
      DWORD written = 0;
      if (!WriteFile(file_.get(), data, want, &written, nullptr) || written != want) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  // Moves the bytes onto the item's name; false (the bytes gone) on failure.
  bool Name() {
    if (!Open() || !target_->NameOpenFile(file_.get(), item_->fileName)) return false;
    const bool closed = file_.Close();
    beside_ = nullptr;  // named: nothing to remove
    return closed;
  }

  // A file that landed elsewhere is deleted there; its name then holds nothing.
  void Discard() {
    if (beside_ == nullptr || !file_.valid()) return;
    file_.Reset();
    beside_->Remove(temporary_);
    beside_ = nullptr;
  }

 private:
  const PlannedItem* item_;
  base::WriteFolderTree* folders_;
  const base::WriteFolder* target_ = nullptr;
  const base::WriteFolder* beside_ = nullptr;
  std::wstring temporary_;
  base::OwnedHandle file_;
};

// A decoding result as the extraction's outcome.
ExtractOutcome DecodeFailureOutcome(DecodeResult decoded) {
  switch (decoded) {
    case DecodeResult::kUnsupportedMethod: return ExtractOutcome::kUnsupported;
    case DecodeResult::kNoMemory: return ExtractOutcome::kNotNow;
    case DecodeResult::kStopped: return ExtractOutcome::kFailed;  // the writing failed
    default: return ExtractOutcome::kDamaged;
  }
}

}  // namespace

bool LiesUnder(const std::wstring& full, const std::wstring& root) {
  if (root.empty() || full.size() <= root.size()) return false;
  return CompareStringOrdinal(full.c_str(), static_cast<int>(root.size()), root.c_str(),
                              static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
}

bool IsSafeItemName(std::wstring_view name) {
  return base::IsSafeRelativePath(name) && !base::IsSeparator(name.back());
}

bool PlanItemPath(std::wstring_view name, const std::wstring& folder, const std::wstring& folderFull,
                  std::wstring* diskPath) {
  if (!IsSafeItemName(name)) return false;
  std::wstring path = folder;
  path.append(name);
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), L'/', L'\\');
  if (!LiesUnder(base::FullPath(path), folderFull)) return false;
  *diskPath = std::move(path);
  return true;
}

namespace {

// The extraction into folder (as the caller names it), its folders reached
// from heldTop when given, else from folder's path.
ExtractOutcome Extract(const wchar_t* archivePath, const wchar_t* folder, const base::WriteFolder* heldTop,
                       IExtractObserver& observer) {
  if (!archivePath || !folder || !*folder) return ExtractOutcome::kFailed;
  SevenZipArchive archive;
  ArchiveOpenResult opened = ArchiveOpenResult::kFailed;
  if (!archive.OpenFile(archivePath, &opened)) {
    // An encrypted header is sound: the same bytes fetched again fail again.
    if (opened == ArchiveOpenResult::kUnsupported) return ExtractOutcome::kUnsupported;
    // Only then is it worth telling a file that does not open from a bad database.
    base::OwnedHandle probe(CreateFileW(archivePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    return probe.valid() ? ExtractOutcome::kDamaged : ExtractOutcome::kNotOpened;
  }

  std::string folder8;
  if (!base::WideToNarrowExact(folder, CP_ACP, &folder8)) return ExtractOutcome::kFailed;
  if (!base::EndsWithPathSeparator(folder8)) folder8 += '\\';
  std::wstring folderFull = base::FullPath(folder8);
  if (folderFull.empty()) return ExtractOutcome::kFailed;
  if (folderFull.back() != L'\\') folderFull += L'\\';

  // Every name is checked before the first byte is written.
  std::vector<PlannedItem> plan;
  for (uint32_t i = 0; i < archive.ItemCount(); ++i) {
    if (archive.IsDirectory(i) || !observer.KeepItem(archive.ItemName(i))) continue;
    PlannedItem item;
    if (!PlanItem(archive, i, folder8, folderFull, &item)) return ExtractOutcome::kFailed;
    plan.push_back(std::move(item));
  }

  // Every folder is checked and held once, for the whole extraction.
  base::WriteFolderTree folders = heldTop ? base::WriteFolderTree(*heldTop) : base::WriteFolderTree(folderFull);
  // Items of a streamed block with a CRC of its own, written but named only
  // once the whole block passes it: a block that fails leaves none of them.
  std::vector<ItemFile> awaiting;
  const auto nameAwaiting = [&]() {
    const DecodeResult checked = archive.FinishBlock();
    if (checked != DecodeResult::kOk) {
      if (!awaiting.empty()) observer.DecodeFailed(archive, awaiting.back().item().index);
      awaiting.clear();
      return DecodeFailureOutcome(checked);
    }
    for (ItemFile& file : awaiting) {
      if (!file.Name()) return ExtractOutcome::kFailed;
    }
    awaiting.clear();
    return ExtractOutcome::kDone;
  };
  for (const PlannedItem& item : plan) {
    if (!awaiting.empty() && archive.ItemBlock(item.index) != archive.ItemBlock(awaiting.back().item().index)) {
      const ExtractOutcome named = nameAwaiting();
      if (named != ExtractOutcome::kDone) return named;
    }
    if (g_extractSeam != nullptr) g_extractSeam(g_extractSeamContext, folder, archive.ItemName(item.index));
    observer.BeforeDecode(archive, item.index);
    ItemFile file(item, folders);
    const DecodeResult decoded =
        archive.DecodeToSink(item.index, [&](const uint8_t* data, size_t size) { return file.Write(data, size); });
    if (decoded != DecodeResult::kOk) {
      if (decoded != DecodeResult::kStopped) observer.DecodeFailed(archive, item.index);
      return DecodeFailureOutcome(decoded);
    }
    if (!file.Open()) return ExtractOutcome::kFailed;
    if (archive.AwaitsBlockCheck(item.index)) {
      awaiting.push_back(std::move(file));
      continue;
    }
    // This item ended its block (whose check then passed): those before it go too.
    if (!awaiting.empty()) {
      const ExtractOutcome named = nameAwaiting();
      if (named != ExtractOutcome::kDone) return named;
    }
    if (!file.Name()) return ExtractOutcome::kFailed;
  }
  if (!awaiting.empty()) return nameAwaiting();
  return ExtractOutcome::kDone;
}

struct KeepAll final : IExtractObserver {};

}  // namespace

ExtractOutcome ExtractArchiveObserved(const wchar_t* archivePath, const wchar_t* folder, IExtractObserver& observer) {
  return Extract(archivePath, folder, nullptr, observer);
}

ExtractOutcome ExtractArchiveObserved(const wchar_t* archivePath, const base::WriteFolder& folder,
                                      IExtractObserver& observer) {
  if (!folder.prepared()) return ExtractOutcome::kFailed;
  return Extract(archivePath, folder.path().c_str(), &folder, observer);
}

ExtractOutcome ExtractArchiveWhole(const wchar_t* archivePath, const wchar_t* folder) {
  KeepAll keepAll;
  return ExtractArchiveObserved(archivePath, folder, keepAll);
}

ExtractOutcome ExtractArchiveWhole(const wchar_t* archivePath, const base::WriteFolder& folder) {
  KeepAll keepAll;
  return ExtractArchiveObserved(archivePath, folder, keepAll);
}

void SetExtractSeamForTest(ExtractSeam seam, void* context) {
  g_extractSeam = seam;
  g_extractSeamContext = context;
}

bool ExtractArchive(const wchar_t* archivePath, const wchar_t* folder) {
  return ExtractArchiveWhole(archivePath, folder) == ExtractOutcome::kDone;
}
