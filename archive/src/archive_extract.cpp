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

// Writes the bytes into a fresh file beside the item and names it by the
// handle it was written through, only once every byte is written: a write
// that fails (a full volume) leaves neither a truncated file nor its
// remains, and the file the item replaces stays. The temporary file goes
// beside the item; in a folder too deep for a temporary name, into the
// extraction folder (the same volume).
bool WriteItem(const PlannedItem& item, base::WriteFolderTree& folders, const uint8_t* data, size_t size) {
  const base::WriteFolder* target = folders.Folder(item.folderPart);
  if (target == nullptr) return false;
  const std::wstring temporary = TemporaryName();
  const base::WriteFolder* beside = target->path().size() + temporary.size() <= kMaxWidePath ? target : folders.Top();
  if (beside == nullptr) return false;
  base::OwnedHandle file(beside->Open(temporary, base::WriteOpen::kFresh,
                                      base::WriteAccess{GENERIC_WRITE | DELETE, 0, FILE_ATTRIBUTE_NORMAL}));
  if (!file.valid()) return false;
  // A file that landed elsewhere is deleted there; its name then holds nothing.
  const auto discard = [&] {
    file.Reset();
    beside->Remove(temporary);
    return false;
  };
  while (size > 0) {
    const DWORD want = size < kMaxWriteBytes ? static_cast<DWORD>(size) : kMaxWriteBytes;
    DWORD written = 0;
    if (!WriteFile(file.get(), data, want, &written, nullptr) || written != want) return discard();
    data += written;
    size -= written;
  }
  if (!target->NameOpenFile(file.get(), item.fileName)) return discard();
  return file.Close();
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
  for (const PlannedItem& item : plan) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (g_extractSeam != nullptr) g_extractSeam(g_extractSeamContext, folder, archive.ItemName(item.index));
    observer.BeforeDecode(archive, item.index);
    const DecodeResult decoded = archive.Decode(item.index, &data, &size);
    if (decoded != DecodeResult::kOk) {
      observer.DecodeFailed(archive, item.index);
      return decoded == DecodeResult::kUnsupportedMethod ? ExtractOutcome::kUnsupported : ExtractOutcome::kDamaged;
    }
    if (!WriteItem(item, folders, data, size)) return ExtractOutcome::kFailed;
  }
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
