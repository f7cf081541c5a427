// Items named by another name of an install's entry: its 8.3 short name.
//
// The short names are the file system's own (wine makes other ones than
// Windows: "PATC~IOB", not "PATCHD~1"), so they are read at run time from
// the folder's listing and put into an archive's header in the place of a
// stand-in of the same length; the fixtures keep their headers uncompressed
// (7zz -mhc=off) for that. Header-only: each placer's tests use it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace testalias {

inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

inline bool ReadBytes(const std::wstring& path, std::string* bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  bytes->assign(ok ? static_cast<size_t>(size.QuadPart) : 0, '\0');
  DWORD got = 0;
  ok = ok && (bytes->empty() || (ReadFile(file, &(*bytes)[0], static_cast<DWORD>(bytes->size()), &got, nullptr) &&
                                 got == bytes->size()));
  CloseHandle(file);
  return ok;
}

// Where the entry that the short name belongs to lies.
enum class LongEntryIn {
  kInstall,       // in the install already
  kSameArchive,   // an item of the same archive, stored after the short-named one
  kOtherPackage,  // an item of another package of the same update (otherFixture)
};

// One way a package reaches an entry by another name. The fixture
// (make_update_fixtures.py) holds an item named by the stand-in (or below
// it) and ok.txt; the long-named entry (a file, or a folder holding old.txt
// in the install, a.txt in an archive) lies in the install, in the same
// archive, or in another package's archive.
struct AliasRow {
  const char* what;
  const wchar_t* fixture;
  const wchar_t* standIn;    // as long as the short name (8.3)
  const wchar_t* longEntry;  // relative to the install
  bool folder;
  LongEntryIn where = LongEntryIn::kInstall;
  const wchar_t* otherFixture = nullptr;  // kOtherPackage: the package holding the long-named entry
};

inline constexpr AliasRow kAliasRows[] = {
    {"the short name of a file", L"alias_file.7z", L"SHORTFIL.DAT", L"longfilename.dat", false},
    {"the short name of a folder", L"alias_folder.7z", L"SHORTDIR", L"Resources", true},
    {"the short name of a folder below the top", L"alias_below.7z", L"SHORTDIR", L"data\\Resources", true},
    {"the short name of a file of the same archive", L"alias_pair_file.7z", L"SHORTFIL.DAT", L"longfilename.dat",
     false, LongEntryIn::kSameArchive},
    {"the short name of a folder of the same archive", L"alias_pair_folder.7z", L"SHORTDIR", L"Resources", true,
     LongEntryIn::kSameArchive},
    {"the short name of a file of another package", L"alias_file.7z", L"SHORTFIL.DAT", L"longfilename.dat", false,
     LongEntryIn::kOtherPackage, L"alias_long_file.7z"},
};

// The short name of the entry at path (its last part) as its folder's
// listing gives it; the long name when it has none; empty when it cannot be
// read. Not GetShortPathNameW: that walks the whole path through the short
// names of the folders above, and wine's short names are hashes that two
// sibling folders can share (the tests' many temporary folders side by
// side), so the walk can enter the wrong folder and find nothing there.
inline std::wstring ShortNameOf(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return {};
  FindClose(find);
  return found.cAlternateFileName[0] != L'\0' ? std::wstring(found.cAlternateFileName) : std::wstring(found.cFileName);
}

// Makes the row's long-named entry under install (its folders on the way
// too): a file, or a folder holding old.txt. Returns its short name, or
// empty when the volume makes none.
inline std::wstring MakeLongEntry(const AliasRow& row, const std::wstring& install) {
  const std::wstring entry = install + L"\\" + row.longEntry;
  const size_t cut = std::wstring(row.longEntry).find_last_of(L'\\');
  if (cut != std::wstring::npos) {
    CreateDirectoryW((install + L"\\" + std::wstring(row.longEntry).substr(0, cut)).c_str(), nullptr);
  }
  if (row.folder) {
    if (!CreateDirectoryW(entry.c_str(), nullptr) || !WriteBytes(entry + L"\\old.txt", "old\r\n")) return {};
  } else if (!WriteBytes(entry, "long-named file\r\n")) {
    return {};
  }
  const std::wstring shortName = ShortNameOf(entry);
  const std::wstring longName = entry.substr(entry.find_last_of(L'\\') + 1);
  return shortName == longName ? std::wstring() : shortName;
}

// The short name the row's item takes: the one the long-named entry has in
// the install, or (when that entry comes with the update) the one it has
// made in scratch, an empty folder of the same volume. Empty when the
// volume makes none.
inline std::wstring ShortNameForRow(const AliasRow& row, const std::wstring& install, const std::wstring& scratch) {
  if (row.where == LongEntryIn::kInstall) return MakeLongEntry(row, install);
  CreateDirectoryW(scratch.c_str(), nullptr);
  return MakeLongEntry(row, scratch);
}

// CRC-32 as 7z's headers carry it.
inline uint32_t Crc32(const char* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<unsigned char>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Puts to in the place of from, a name of the same length, wherever it stands
// in the uncompressed header of a 7z archive (one made with -mhc=off: a
// folder's own item and the paths below it), and fixes the header's CRC and
// the start header's CRC.
inline bool RenameInHeader(const std::wstring& archive, const std::wstring& from, const std::wstring& to) {
  // The start header: signature (6), version (2), its CRC (4) over the next
  // 20 bytes: the header's offset behind the start header (8), its size (8)
  // and its CRC (4).
  constexpr size_t kStartHeaderSize = 32;
  if (from.size() != to.size()) return false;
  std::string bytes;
  if (!ReadBytes(archive, &bytes) || bytes.size() < kStartHeaderSize) return false;
  uint64_t offset = 0;
  uint64_t size = 0;
  std::memcpy(&offset, bytes.data() + 12, sizeof offset);
  std::memcpy(&size, bytes.data() + 20, sizeof size);
  if (offset > bytes.size() - kStartHeaderSize || size > bytes.size() - kStartHeaderSize - offset) return false;
  const auto utf16 = [](const std::wstring& name) {
    return std::string(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
  };
  const std::string old = utf16(from);
  const size_t start = kStartHeaderSize + static_cast<size_t>(offset);
  const size_t end = start + static_cast<size_t>(size);
  const std::string replacement = utf16(to);
  bool found = false;
  for (size_t at = bytes.find(old, start); at != std::string::npos && at + old.size() <= end;
       at = bytes.find(old, at + old.size())) {
    bytes.replace(at, old.size(), replacement);
    found = true;
  }
  if (!found) return false;
  const uint32_t headerCrc = Crc32(bytes.data() + start, static_cast<size_t>(size));
  std::memcpy(&bytes[28], &headerCrc, sizeof headerCrc);
  const uint32_t startCrc = Crc32(bytes.data() + 12, 20);
  std::memcpy(&bytes[8], &startCrc, sizeof startCrc);
  return WriteBytes(archive, bytes);
}

// Copies the row's fixture (its full path) to archive with the short name in
// the place of the stand-in.
inline bool StageAliasArchive(const AliasRow& row, const std::wstring& fixture, const std::wstring& shortName,
                              const std::wstring& archive) {
  return CopyFileW(fixture.c_str(), archive.c_str(), FALSE) &&
         RenameInHeader(archive, row.standIn, shortName);
}

}  // namespace testalias
