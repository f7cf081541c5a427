#include "archive/archive_extract.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/sevenzip_archive.h"
#include "base/handles.h"
#include "base/names.h"
#include "base/paths.h"
#include "base/text.h"

namespace {

constexpr DWORD kMaxWriteBytes = 64u << 20;  // one WriteFile call at most
constexpr char kTemporaryPrefix[] = "7x~";     // an item's bytes before it is complete

struct PlannedItem {
  uint32_t index;
  std::string directory;  // 8-bit, folder + the item's folders, ends with "\"
  std::string path;       // 8-bit output path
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
  const std::wstring folderPart = backslashed.substr(0, backslashed.find_last_of(L'\\') + 1);
  std::string name8, folderPart8;
  if (!base::WideToNarrowExact(backslashed, CP_ACP, &name8) || !base::WideToNarrowExact(folderPart, CP_ACP, &folderPart8)) return false;
  item->index = index;
  item->path = folder + name8;
  if (item->path.size() > kMaxOutputPathBytes) return false;
  item->directory = folder + folderPart8;
  return LiesUnder(base::FullPath(item->path), folderFull);
}

// Writes the bytes into a fresh file of the item's folder, closed before it
// is named: a write or close that fails (a full volume) leaves neither a
// truncated file nor its remains, and the file the item replaces stays.
bool WriteToTemporary(const std::string& temporary, const uint8_t* data, size_t size) {
  base::OwnedHandle file(
      CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  while (size > 0) {
    const DWORD want = size < kMaxWriteBytes ? static_cast<DWORD>(size) : kMaxWriteBytes;
    DWORD written = 0;
    if (!WriteFile(file.get(), data, want, &written, nullptr) || written != want) return false;
    data += written;
    size -= written;
  }
  return file.Close();
}

// The item's bytes end up under item.path whole or not at all. The temporary
// file goes beside the item; in a folder too deep for a temporary name, into
// the extraction folder (the same volume).
bool WriteItem(const PlannedItem& item, const std::string& folder, const uint8_t* data, size_t size) {
  char temporary[MAX_PATH];
  if (!GetTempFileNameA(item.directory.c_str(), kTemporaryPrefix, 0, temporary) &&
      !GetTempFileNameA(folder.c_str(), kTemporaryPrefix, 0, temporary)) {
    return false;
  }
  if (WriteToTemporary(temporary, data, size) &&
      MoveFileExA(temporary, item.path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  DeleteFileA(temporary);
  return false;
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

ExtractOutcome ExtractArchiveObserved(const wchar_t* archivePath, const wchar_t* folder, IExtractObserver& observer) {
  if (!archivePath || !folder || !*folder) return ExtractOutcome::kFailed;
  SevenZipArchive archive;
  if (!archive.OpenFile(archivePath)) {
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

  for (const PlannedItem& item : plan) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    observer.BeforeDecode(archive, item.index);
    const DecodeResult decoded = archive.Decode(item.index, &data, &size);
    if (decoded != DecodeResult::kOk) {
      observer.DecodeFailed(archive, item.index);
      return decoded == DecodeResult::kUnsupportedMethod ? ExtractOutcome::kUnsupported : ExtractOutcome::kDamaged;
    }
    if (!base::JudgeDir(item.directory.c_str())) return ExtractOutcome::kFailed;
    if (!WriteItem(item, folder8, data, size)) return ExtractOutcome::kFailed;
  }
  return ExtractOutcome::kDone;
}

ExtractOutcome ExtractArchiveWhole(const wchar_t* archivePath, const wchar_t* folder) {
  struct KeepAll final : IExtractObserver {
  } keepAll;
  return ExtractArchiveObserved(archivePath, folder, keepAll);
}

bool ExtractArchive(const wchar_t* archivePath, const wchar_t* folder) {
  return ExtractArchiveWhole(archivePath, folder) == ExtractOutcome::kDone;
}
