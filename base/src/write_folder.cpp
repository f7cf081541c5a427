#include "base/write_folder.h"

#include <atomic>
#include <vector>

#include "base/entry_name.h"
#include "base/folders.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/text.h"

namespace base {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive's root keeps its separator ("C:" alone names the drive's current folder).
std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == L':')) path.pop_back();
  return path;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

std::atomic<FinalPathQuery> g_finalPathQuery{nullptr};

// The path the system reached the open file or folder by, every link on the
// way resolved, with the volume named as volumeName asks (VOLUME_NAME_DOS or
// VOLUME_NAME_NT); empty when it cannot be read.
std::wstring FinalPathOf(HANDLE handle, DWORD volumeName) {
  const FinalPathQuery query = g_finalPathQuery.load();
  const DWORD flags = FILE_NAME_NORMALIZED | volumeName;
  std::vector<wchar_t> buffer(MAX_PATH);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = query ? query(handle, buffer.data(), size, flags)
                          : GetFinalPathNameByHandleW(handle, buffer.data(), size, flags);
    if (n == 0) return {};
    if (n < buffer.size()) return WithoutTrailingSeparators(std::wstring(buffer.data(), n));
    buffer.resize(n + 1);
  }
  return {};
}

std::wstring FinalPathOfFolder(const std::wstring& folder, DWORD volumeName) {
  OwnedHandle handle(
      CreateFileW(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return {};
  return FinalPathOf(handle.get(), volumeName);
}

// Marks a file that this process made for deletion at its last close (the
// handle needs DELETE access).
bool DeleteByHandle(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Deletes a file this process has just made at path and holds as *file
// (closed here), wherever it landed: the layer that refused it leaves
// nothing behind. A handle without DELETE (the caller's access often lacks
// it) cannot delete, and its share mode may keep a second open out while it
// is open; so it is closed first and the name opened again for deletion,
// which goes only when that open reaches the very file made.
void DiscardMadeFile(OwnedHandle* file, const std::wstring& path) {
  if (DeleteByHandle(file->get())) return;
  FileIdentity made;
  if (!IdentityOf(file->get(), &made)) return;
  file->Reset();
  OwnedHandle again(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  FileIdentity reached;
  if (again.valid() && IdentityOf(again.get(), &reached) && reached == made) DeleteByHandle(again.get());
}

// Deletes a file checked to be a plain file of its own in its folder, by its
// handle (opened with DELETE and FILE_WRITE_ATTRIBUTES): a read-only one is
// made writable first through the same handle, so only that file changes.
bool DeleteOwnFile(HANDLE file) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return false;
  const DWORD attributes = basic.FileAttributes;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO change{};  // zero times: left as they are
    change.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (change.FileAttributes == 0) change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(file, FileBasicInfo, &change, sizeof change)) return false;
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition)) return true;
  const DWORD error = GetLastError();
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO restore{};
    restore.FileAttributes = attributes;
    SetFileInformationByHandle(file, FileBasicInfo, &restore, sizeof restore);
  }
  SetLastError(error);
  return false;
}

HANDLE Fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

// Makes folder (a full path) and any missing folder above it.
bool MakeFolderChain(const std::wstring& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  if (GetLastError() != ERROR_PATH_NOT_FOUND) return false;
  const size_t cut = folder.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return false;
  return MakeFolderChain(folder.substr(0, cut)) &&
         (CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

WriteFolderSeam g_seam = nullptr;
void* g_seamContext = nullptr;
WriteFolderSeam g_madeSeam = nullptr;
void* g_madeSeamContext = nullptr;

// A name for a fresh file beside name, unique in this process and unlikely
// to be taken by another (the creation refuses an existing name anyway).
// Makes folder when nothing stands there; else it must be a real folder (a
// link: kLinkOnTheWay; a file: ERROR_DIRECTORY). *made (may be null): this
// call made it.
bool MakeOrCheckFolder(const std::wstring& folder, bool* made) {
  if (made != nullptr) *made = false;
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
      if (made != nullptr) *made = true;
      return true;
    }
    return GetLastError() == ERROR_ALREADY_EXISTS;
  }
  if (IsReparsePoint(attributes)) {
    SetLastError(kLinkOnTheWay);
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

std::wstring TemporaryName(const std::wstring& name) {
  static LONG counter = 0;
  return name + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(InterlockedIncrement(&counter));
}

// What the checks read of an open file: its attributes and how many names it
// has. Read without the volume's serial number, which GetFileInformationByHandle
// also fetches: under wine that volume query costs a hundred times the rest,
// and a check runs for every file written, moved or removed.
struct FileShape {
  DWORD attributes = 0;
  DWORD links = 0;
  bool plainOfItsOwn() const {
    return !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) && links == 1;
  }
};

// The handle needs FILE_READ_ATTRIBUTES.
bool ShapeOf(HANDLE file, FileShape* shape) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  shape->attributes = tag.FileAttributes;
  shape->links = standard.NumberOfLinks;
  return true;
}

// A name of one entry of a folder: no separator, no "." or "..".
bool IsPlainName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/") == std::wstring::npos;
}

// The full path of an entry of the folder whose final path is folder.
std::wstring Below(const std::wstring& folder, const std::wstring& name) { return folder + L"\\" + name; }

// The NT form of a full path, which a rename by handle takes as it is (the
// system passes it to the file system unconverted on some versions).
std::wstring NtPath(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + path.substr(4);
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + path.substr(2);
  return L"\\??\\" + path;
}

// Renames the open file to the full path target, whatever name it was opened
// by: the file the handle holds moves, never one a name leads to now.
bool RenameByHandle(HANDLE file, const std::wstring& target, bool replace) {
  const std::wstring ntTarget = NtPath(target);
  const size_t nameBytes = ntTarget.size() * sizeof(wchar_t);
  // DWORDs keep the record aligned for its handle and length fields.
  std::vector<DWORD> record((sizeof(FILE_RENAME_INFO) + nameBytes) / sizeof(DWORD) + 1, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  ntTarget.copy(info->FileName, ntTarget.size());
  return SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(record.size() * sizeof(DWORD))) != 0;
}

// Renames the open file onto name in folder (a path with a trailing
// backslash). What stands there is replaced (when replace) only when name is
// that entry's own name: an entry reached by another of its names (an 8.3
// alias) is left as it is (ERROR_ALREADY_EXISTS). The rename is tried
// without replacing first, so a name where nothing stands costs no look-up.
bool RenameOnto(HANDLE file, const std::wstring& folder, const std::wstring& name, bool replace) {
  if (RenameByHandle(file, folder + name, false)) return true;
  const DWORD error = GetLastError();
  if (!replace || (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)) return false;
  if (!LookUpEntry(folder, name).ownName) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  return RenameByHandle(file, folder + name, true);
}

// Sets the attributes of an open file (times left as they are).
bool SetAttributesByHandle(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// Copies the bytes of source, read from its start, to the end of target.
bool CopyBytes(HANDLE source, HANDLE target) {
  constexpr DWORD kCopyBufferBytes = 256 * 1024;
  std::vector<char> buffer(kCopyBufferBytes);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), kCopyBufferBytes, &got, nullptr)) return false;
    if (got == 0) return true;
    DWORD written = 0;
    if (!WriteFile(target, buffer.data(), got, &written, nullptr) || written != got) return false;
  }
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  return identity;
}

}  // namespace

void SetFinalPathQueryForTest(FinalPathQuery query) { g_finalPathQuery = query; }

bool IdentityOf(HANDLE file, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  *identity = IdentityOf(info);
  return true;
}

HANDLE HoldFolder(const std::wstring& folder) {
  // Reading the folder's entries is access that takes part in sharing: a
  // handle with attribute access alone would not keep a rename out.
  OwnedHandle held(CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) return INVALID_HANDLE_VALUE;
  FileShape shape;
  if (!ShapeOf(held.get(), &shape)) return INVALID_HANDLE_VALUE;
  if (shape.attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Fail(kLinkOnTheWay);
  if (!(shape.attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_DIRECTORY);
  return held.Release();
}

void SetWriteFolderSeamForTest(WriteFolderSeam seam, void* context) {
  g_seam = seam;
  g_seamContext = context;
}

void SetFolderMadeSeamForTest(WriteFolderSeam seam, void* context) {
  g_madeSeam = seam;
  g_madeSeamContext = context;
}

bool WriteFolder::Prepare(const std::wstring& top, const std::wstring& folder) {
  path_.clear();
  final_.clear();
  held_.clear();
  const std::wstring fullFolder = WithoutTrailingSeparators(FullPath(folder));
  std::wstring fullTop = WithoutTrailingSeparators(FullPath(top.empty() ? folder : top));
  if (fullFolder.empty() || fullTop.empty()) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  const bool below = fullFolder.size() > fullTop.size() && SamePath(fullFolder.substr(0, fullTop.size()), fullTop) &&
                     (IsSeparator(fullFolder[fullTop.size()]) || IsSeparator(fullTop.back()));
  if (!below) fullTop = fullFolder;
  // The folders below top, one at a time: a link among them is never entered
  // (nor is a folder made inside it).
  std::vector<OwnedHandle> held;
  std::wstring current = fullTop;
  size_t at = fullTop.size();
  while (at < fullFolder.size()) {
    while (at < fullFolder.size() && IsSeparator(fullFolder[at])) ++at;
    const size_t end = fullFolder.find_first_of(L"\\/", at);
    const size_t stop = end == std::wstring::npos ? fullFolder.size() : end;
    current = fullFolder.substr(0, stop);
    at = stop;
    if (!MakeOrCheckFolder(current, nullptr)) return false;
    // Held from now on: the folder checked is the folder written into.
    OwnedHandle folderHold(HoldFolder(current));
    if (!folderHold.valid()) return false;
    held.push_back(std::move(folderHold));
  }
  // The DOS form names the volume by its drive letter, but a volume the mount
  // manager does not know (a RAM disk, an image drive, a DefineDosDevice
  // letter) has none: there both paths, and every check of this folder's
  // files later, are read in the NT form, which every volume has.
  // The folder's own path is read from its hold (the very folder written
  // into); top's, once, from an open of its own, or from the folder's when
  // the folder is top.
  const auto readFinals = [&](DWORD volumeName, std::wstring* topFinal, std::wstring* folderFinal) {
    *topFinal = FinalPathOfFolder(fullTop, volumeName);
    *folderFinal = held.empty() ? *topFinal : FinalPathOf(held.back().get(), volumeName);
    return !topFinal->empty() && !folderFinal->empty();
  };
  volumeName_ = VOLUME_NAME_DOS;
  std::wstring topFinal, folderFinal;
  if (!readFinals(volumeName_, &topFinal, &folderFinal)) {
    volumeName_ = VOLUME_NAME_NT;
    if (!readFinals(volumeName_, &topFinal, &folderFinal)) return false;
  }
  // The names below top as the system reached them must be the names asked
  // for: a link on the way (one planted after the walk above too) shows here.
  std::wstring names = fullFolder.substr(fullTop.size());
  if (!names.empty() && !IsSeparator(names.front())) names.insert(names.begin(), L'\\');
  if (!SamePath(folderFinal, WithoutTrailingSeparators(topFinal + names))) {
    SetLastError(kLinkOnTheWay);
    return false;
  }
  path_ = IsSeparator(fullFolder.back()) ? fullFolder : fullFolder + L"\\";
  final_ = folderFinal;
  held_ = std::move(held);
  return true;
}

bool WriteFolder::Prepare(const std::string& top, const std::string& folder) {
  return Prepare(NarrowToWide(top, CP_ACP), NarrowToWide(folder, CP_ACP));
}

bool WriteFolder::PrepareGiven(const std::wstring& folder) {
  path_.clear();
  final_.clear();
  held_.clear();
  const std::wstring full = WithoutTrailingSeparators(FullPath(folder));
  if (full.empty()) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  if (!MakeFolderChain(full)) return false;
  // Held as reached (no FILE_FLAG_OPEN_REPARSE_POINT): the folder a link on
  // the caller's path leads to is the folder the caller chose.
  OwnedHandle held(CreateFileW(full.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr));
  if (!held.valid()) return false;
  FileShape shape;
  if (!ShapeOf(held.get(), &shape)) return false;
  if (!(shape.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  volumeName_ = VOLUME_NAME_DOS;
  std::wstring finalPath = FinalPathOf(held.get(), volumeName_);
  if (finalPath.empty()) {
    volumeName_ = VOLUME_NAME_NT;
    finalPath = FinalPathOf(held.get(), volumeName_);
    if (finalPath.empty()) return false;
  }
  path_ = IsSeparator(full.back()) ? full : full + L"\\";
  final_ = finalPath;
  held_.push_back(std::move(held));
  return true;
}

bool WriteFolder::PrepareChild(const WriteFolder& parent, const std::wstring& name) {
  if (!StartChild(parent, name)) return false;
  const std::wstring full = parent.path_ + name;
  bool made = false;
  if (!MakeOrCheckFolder(full, &made)) return false;
  OwnedHandle held(HoldFolder(full));
  if (!held.valid()) return false;
  // Reached through the parent's final path by this one name: else the
  // parent was swapped by a program its hold does not bind.
  if (!SamePath(FinalPathOf(held.get(), parent.volumeName_), Below(parent.final_, name))) {
    if (made) {
      // Made through that swapped folder just now: the empty folder goes again.
      held.Reset();
      OwnedHandle again(CreateFileW(full.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (again.valid()) DeleteByHandle(again.get());
    }
    SetLastError(kLinkOnTheWay);
    return false;
  }
  TakeChild(parent, name, std::move(held));
  return true;
}

bool WriteFolder::CreateChild(const WriteFolder& parent, const std::wstring& name) {
  // CreateDirectoryW never follows a link at the name: one standing there
  // makes it fail. What another program swaps in between the making and the
  // hold is refused by PrepareChild (a link) or is a real folder inside the
  // held parent, reached and held by its own name. PrepareChild refuses a
  // bad name or an unprepared parent.
  if (parent.prepared() && IsPlainName(name) && !CreateDirectoryW((parent.path_ + name).c_str(), nullptr)) {
    const DWORD error = GetLastError();
    *this = WriteFolder();
    SetLastError(error);
    return false;
  }
  if (!PrepareChild(parent, name)) return false;
  if (g_madeSeam != nullptr) g_madeSeam(g_madeSeamContext, parent.path_ + name);
  return true;
}

bool WriteFolder::StartChild(const WriteFolder& parent, const std::wstring& name) {
  path_.clear();
  final_.clear();
  held_.clear();
  if (!parent.prepared() || !IsPlainName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

void WriteFolder::TakeChild(const WriteFolder& parent, const std::wstring& name, OwnedHandle held) {
  volumeName_ = parent.volumeName_;
  path_ = parent.path_ + name + L"\\";
  final_ = Below(parent.final_, name);
  held_.push_back(std::move(held));
}

bool WriteFolder::EnterChildToRemove(const WriteFolder& parent, const std::wstring& name) {
  if (!StartChild(parent, name)) return false;
  const std::wstring full = parent.path_ + name;
  // The hold of HoldFolder plus DELETE: sharing reading and writing only,
  // it keeps a rename out as that hold does.
  OwnedHandle held(CreateFileW(full.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | DELETE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held.valid()) return false;
  FileShape shape;
  if (!ShapeOf(held.get(), &shape)) return false;
  // Under wine a hold opened on a host link holds what it leads to and shows
  // no link: only its final path gives it away.
  const bool link = (shape.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
                    !SamePath(FinalPathOf(held.get(), parent.volumeName_), Below(parent.final_, name));
  if (link || !(shape.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(link ? kLinkOnTheWay : ERROR_DIRECTORY);
    return false;
  }
  TakeChild(parent, name, std::move(held));
  return true;
}

bool WriteFolder::RemoveEmptied() {
  if (!prepared() || held_.size() != 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const bool removed = DeleteByHandle(held_.back().get());
  const DWORD error = GetLastError();
  path_.clear();
  final_.clear();
  held_.clear();  // the folder goes at this last close
  SetLastError(error);
  return removed;
}

bool WriteFolder::ListEntries(std::vector<Entry>* entries) const {
  entries->clear();
  if (!prepared() || held_.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A listing of its own for each call: wine keeps what a handle listed
  // once, even for a read from the start. It is checked to be the folder held.
  OwnedHandle listing(CreateFileW(path_.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!listing.valid()) return false;
  if (!SamePath(FinalPathOf(listing.get(), volumeName_), final_)) {
    SetLastError(kLinkOnTheWay);
    return false;
  }
  // DWORDs keep the records aligned; one read returns many entries.
  constexpr size_t kListBufferBytes = 64 * 1024;
  std::vector<DWORD> buffer(kListBufferBytes / sizeof(DWORD));
  for (;;) {
    if (!GetFileInformationByHandleEx(listing.get(), FileFullDirectoryInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(DWORD)))) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes + at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries->push_back(Entry{name, info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

std::wstring WriteFolder::FinalPathOfHandle(HANDLE file) const { return FinalPathOf(file, volumeName_); }

bool WriteFolder::IsPlainFileHere(HANDLE file, const std::wstring& name) const {
  FileShape shape;
  if (!ShapeOf(file, &shape) || !shape.plainOfItsOwn()) return false;
  return SamePath(FinalPathOf(file, volumeName_), final_ + L"\\" + name);
}

HANDLE WriteFolder::Open(const std::wstring& name, WriteOpen how, const WriteAccess& access, Opened* opened) const {
  Opened local = Opened::kFailed;
  Opened& result = opened ? *opened : local;
  result = Opened::kFailed;
  if (g_seam != nullptr) g_seam(g_seamContext, name);
  if (!prepared() || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const std::wstring path = path_ + name;
  const DWORD flags = access.flags | FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD rights = access.access | FILE_READ_ATTRIBUTES;  // the handle is checked
  OwnedHandle file(CreateFileW(path.c_str(), rights, access.share, nullptr, OPEN_EXISTING, flags, nullptr));
  if (file.valid()) {
    if (IsPlainFileHere(file.get(), name)) {
      if (how == WriteOpen::kFresh) {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get())) {
          return INVALID_HANDLE_VALUE;
        }
      }
      result = Opened::kReused;
      return file.Release();
    }
    file.Reset();
  } else {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      // CREATE_NEW never follows a link at the name: a dangling one makes it fail.
      file.Reset(CreateFileW(path.c_str(), rights, access.share, nullptr, CREATE_NEW, flags, nullptr));
      if (file.valid()) {
        if (!IsPlainFileHere(file.get(), name)) {
          DiscardMadeFile(&file, path);  // made through a folder swapped for a link just now
          return Fail(kLinkOnTheWay);
        }
        result = Opened::kCreated;
        return file.Release();
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;
    } else {
      // A link to a folder at the name: removed as a link, never through
      // it (where it cannot be, the rename below fails); a real folder is
      // left alone.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (!IsReparsePoint(attributes) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(error);
      RemoveFolderLink(name);
    }
  }
  HANDLE fresh = ReplaceWithFresh(name, access);
  if (fresh != INVALID_HANDLE_VALUE) result = Opened::kReplaced;
  return fresh;
}

// A fresh file made under a name of its own is renamed onto name: the rename
// replaces what stands there (a link as a link, one name of a shared file),
// then the name is opened and checked again.
HANDLE WriteFolder::ReplaceWithFresh(const std::wstring& name, const WriteAccess& access) const {
  const std::wstring path = path_ + name;
  const std::wstring temporaryName = TemporaryName(name);
  const std::wstring temporary = path_ + temporaryName;
  {
    OwnedHandle made(CreateFileW(temporary.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_DELETE,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!made.valid()) return INVALID_HANDLE_VALUE;
    // Nothing is replaced unless the fresh file lies in this very folder: a
    // folder on the way swapped for a link (by a program the holds do not
    // bind) would carry the rename to the name behind the link.
    if (!IsPlainFileHere(made.get(), temporaryName)) {
      DeleteByHandle(made.get());
      return Fail(kLinkOnTheWay);
    }
    // Nor is an entry that the name reaches as another of its names (an 8.3
    // alias): the name is not that entry's to replace.
    if (!LookUpEntry(path_, name).ownName) {
      DeleteByHandle(made.get());
      return Fail(ERROR_ALREADY_EXISTS);
    }
    if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD error = GetLastError();
      DeleteByHandle(made.get());
      return Fail(error);
    }
  }
  OwnedHandle file(CreateFileW(path.c_str(), access.access | FILE_READ_ATTRIBUTES, access.share, nullptr, OPEN_EXISTING,
                               access.flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return INVALID_HANDLE_VALUE;
  if (!IsPlainFileHere(file.get(), name)) return Fail(kLinkOnTheWay);
  return file.Release();
}

HANDLE WriteFolder::Open(const std::string& name, WriteOpen how, const WriteAccess& access, Opened* opened) const {
  return Open(NarrowToWide(name, CP_ACP), how, access, opened);
}

bool WriteFolder::Remove(const std::wstring& name) const {
  if (g_seam != nullptr) g_seam(g_seamContext, name);
  if (!prepared() || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::wstring path = path_ + name;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    if (IsReparsePoint(attributes)) return RemoveFolderLink(name);
    SetLastError(ERROR_DIRECTORY);
    return false;
  }
  {
    // Without delete sharing: the name cannot be renamed away between the
    // check and the deletion.
    OwnedHandle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.valid() && IsPlainFileHere(file.get(), name)) return DeleteOwnFile(file.get());
  }
  // Whatever stands there is replaced by a plain file of this folder:
  // deleting that by its handle removes it and nothing else.
  OwnedHandle fresh(ReplaceWithFresh(name, WriteAccess{DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                                       FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_NORMAL}));
  return fresh.valid() && DeleteOwnFile(fresh.get());
}

bool WriteFolder::Remove(const std::string& name) const { return Remove(NarrowToWide(name, CP_ACP)); }

bool WriteFolder::RemoveFolderLink(const std::wstring& name) const {
  // RemoveDirectoryW would open what the link leads to under wine and delete
  // that folder when it is empty. Opened as itself, the link is deleted by
  // its handle only once the handle shows a link lying here: wine opens the
  // target even so, whose final path lies elsewhere, and the link is left.
  OwnedHandle link(CreateFileW((path_ + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!link.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  FileShape shape;
  if (!ShapeOf(link.get(), &shape)) return false;
  if (!(shape.attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !SamePath(FinalPathOf(link.get(), volumeName_), Below(final_, name))) {
    SetLastError(kLinkOnTheWay);
    return false;
  }
  return DeleteByHandle(link.get());
}

WriteFolder::Moved WriteFolder::MoveIn(const WriteFolder& from, const std::wstring& fromName, const std::wstring& name,
                                       bool replace, bool clearReadOnly) const {
  if (!prepared() || !from.prepared() || !IsPlainName(fromName) || !IsPlainName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return Moved::kFailed;
  }
  const std::wstring source = from.path_ + fromName;
  // Reading is for a copy across volumes; attribute writes take no part in sharing.
  OwnedHandle file(CreateFileW(source.c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return Moved::kFailed;
  FileShape shape;
  if (!ShapeOf(file.get(), &shape)) return Moved::kFailed;
  if (!shape.plainOfItsOwn() || !SamePath(from.FinalPathOfHandle(file.get()), Below(from.final_, fromName))) {
    SetLastError(kLinkOnTheWay);
    return Moved::kRefused;
  }
  if (RenameOnto(file.get(), path_, name, replace)) {
    // Renamed through a folder swapped for a link by a program the holds do
    // not bind: the file goes back where it was found.
    if (!SamePath(FinalPathOf(file.get(), volumeName_), Below(final_, name))) {
      RenameByHandle(file.get(), source, false);
      SetLastError(kLinkOnTheWay);
      return Moved::kElsewhere;
    }
  } else {
    if (GetLastError() != ERROR_NOT_SAME_DEVICE) return Moved::kFailed;
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!CopyInto(file.get(), name, replace, &copy)) return Moved::kFailed;
    // The original goes once its copy stands; a read-only one is made
    // writable first (its attributes are its own: it is plain and of one link).
    if (shape.attributes & FILE_ATTRIBUTE_READONLY) {
      SetAttributesByHandle(file.get(), shape.attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    DeleteByHandle(file.get());
    file.Reset(copy);
  }
  if (clearReadOnly && (shape.attributes & FILE_ATTRIBUTE_READONLY)) {
    SetAttributesByHandle(file.get(), shape.attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return Moved::kMoved;
}

bool WriteFolder::CopyInto(HANDLE source, const std::wstring& name, bool replace, HANDLE* placed) const {
  OwnedHandle fresh(Open(TemporaryName(name), WriteOpen::kFresh,
                         WriteAccess{GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0,
                                     FILE_ATTRIBUTE_NORMAL}));
  if (!fresh.valid()) return false;
  FILE_BASIC_INFO basic{};
  const bool copied = CopyBytes(source, fresh.get()) &&
                      GetFileInformationByHandleEx(source, FileBasicInfo, &basic, sizeof basic) &&
                      RenameOnto(fresh.get(), path_, name, replace);
  if (!copied || !SamePath(FinalPathOf(fresh.get(), volumeName_), Below(final_, name))) {
    const DWORD error = copied ? kLinkOnTheWay : GetLastError();
    DeleteByHandle(fresh.get());
    SetLastError(error);
    return false;
  }
  basic.ChangeTime.QuadPart = 0;  // left to the file system
  SetFileInformationByHandle(fresh.get(), FileBasicInfo, &basic, sizeof basic);
  *placed = fresh.Release();
  return true;
}

bool WriteFolder::Delete(const std::wstring& name) const {
  if (!prepared() || !IsPlainName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  OwnedHandle file(CreateFileW((path_ + name).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if (!IsPlainFileHere(file.get(), name)) {
    file.Reset();
    return Remove(name);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool WriteFolder::RemoveEmptyFolder(const std::wstring& name) const {
  WriteFolder folder;
  if (!folder.EnterChildToRemove(*this, name)) return false;
  // A folder with entries stays: not every file system refuses the mark for
  // deletion on one (it would go at the close, its entries with it).
  std::vector<Entry> entries;
  if (!folder.ListEntries(&entries)) return false;
  if (!entries.empty()) {
    SetLastError(ERROR_DIR_NOT_EMPTY);
    return false;
  }
  return folder.RemoveEmptied();
}

bool WriteFolder::Rename(const std::wstring& from, const std::wstring& to, bool writeThrough) const {
  if (!prepared() || from.empty() || to.empty() || from.find_first_of(L"\\/") != std::wstring::npos ||
      to.find_first_of(L"\\/") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!LookUpEntry(path_, to).ownName) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (writeThrough ? MOVEFILE_WRITE_THROUGH : 0);
  return MoveFileExW((path_ + from).c_str(), (path_ + to).c_str(), flags) != 0;
}

bool WriteFolder::Rename(const std::string& from, const std::string& to, bool writeThrough) const {
  return Rename(NarrowToWide(from, CP_ACP), NarrowToWide(to, CP_ACP), writeThrough);
}

int64_t WriteFolder::PlainFileLength(const std::string& name) const {
  if (!prepared()) return -1;
  const std::wstring wide = NarrowToWide(name, CP_ACP);
  OwnedHandle file(CreateFileW((path_ + wide).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid() || !IsPlainFileHere(file.get(), wide)) return -1;
  LARGE_INTEGER size;
  return GetFileSizeEx(file.get(), &size) ? size.QuadPart : -1;
}

bool WriteFolder::NameOpenFile(HANDLE file, const std::wstring& name) const {
  if (!prepared() || !IsPlainName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!RenameOnto(file, path_, name, /*replace=*/true)) return false;
  if (!SamePath(FinalPathOf(file, volumeName_), Below(final_, name))) {
    DeleteByHandle(file);
    SetLastError(kLinkOnTheWay);
    return false;
  }
  return true;
}

bool WriteFolder::SetAttributes(const std::wstring& name, DWORD attributes) const {
  if (!prepared() || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  OwnedHandle file(CreateFileW((path_ + name).c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  FileShape shape;
  if (!ShapeOf(file.get(), &shape)) return false;
  const bool folder = (shape.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((shape.attributes & FILE_ATTRIBUTE_REPARSE_POINT) || (!folder && shape.links != 1) ||
      !SamePath(FinalPathOf(file.get(), volumeName_), final_ + L"\\" + name)) {
    SetLastError(kLinkOnTheWay);
    return false;
  }
  // Times left at zero stay as they are; NORMAL alone clears every
  // attribute, as SetFileAttributesW does it.
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic) != 0;
}

WriteFolderTree::WriteFolderTree(std::wstring top) : top_(std::move(top)) {
  if (top_.empty() || !IsSeparator(top_.back())) top_ += L'\\';
}

WriteFolderTree::WriteFolderTree(const WriteFolder& top) : top_(top.path()), heldTop_(&top) {}

const WriteFolder* WriteFolderTree::Top() {
  if (heldTop_ != nullptr) return heldTop_->prepared() ? heldTop_ : nullptr;
  if (topFolder_.prepared()) return &topFolder_;
  if (GetFileAttributesW(top_.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::wstring existing = top_;
    do {
      existing = WithoutTrailingSeparators(existing);
      const size_t slash = existing.find_last_of(L"\\/");
      if (slash == std::wstring::npos || slash + 1 == existing.size()) return nullptr;
      existing.resize(slash + 1);
    } while (GetFileAttributesW(existing.c_str()) == INVALID_FILE_ATTRIBUTES);
    WriteFolder made;
    if (!made.Prepare(existing, top_)) return nullptr;
  }
  return topFolder_.Prepare(top_, top_) ? &topFolder_ : nullptr;
}

const WriteFolder* WriteFolderTree::Folder(const std::wstring& relative) {
  const std::wstring key = WithoutTrailingSeparators(relative);
  if (key.empty() || (key.size() == 1 && IsSeparator(key[0]))) return Top();
  const auto found = below_.find(key);
  if (found != below_.end()) return found->second.get();
  // Prepared from its parent, which is prepared (and kept) first: each
  // folder is made or entered, held and checked once, by one name.
  const size_t cut = key.find_last_of(L"\\/");
  const WriteFolder* parent = cut == std::wstring::npos ? Top() : Folder(key.substr(0, cut));
  if (parent == nullptr) return nullptr;
  auto folder = std::make_unique<WriteFolder>();
  if (!folder->PrepareChild(*parent, cut == std::wstring::npos ? key : key.substr(cut + 1))) return nullptr;
  return below_.emplace(key, std::move(folder)).first->second.get();
}

HANDLE WriteFolder::OpenToRead(const std::wstring& name) const {
  if (!prepared() || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  OwnedHandle file(CreateFileW((path_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return INVALID_HANDLE_VALUE;
  if (!IsPlainFileHere(file.get(), name)) return Fail(kLinkOnTheWay);
  return file.Release();
}

HANDLE OpenSameFile(const std::wstring& path, const FileIdentity& identity, const WriteAccess& access) {
  OwnedHandle file(CreateFileW(path.c_str(), access.access, access.share, nullptr, OPEN_EXISTING,
                               access.flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return INVALID_HANDLE_VALUE;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info) ||
      !FileShape{info.dwFileAttributes, info.nNumberOfLinks}.plainOfItsOwn() ||
      !(IdentityOf(info) == identity)) {
    return Fail(kLinkOnTheWay);
  }
  return file.Release();
}

bool RemoveUnder(const std::wstring& top, const std::wstring& path) {
  const std::wstring full = WithoutTrailingSeparators(FullPath(path));
  const size_t cut = full.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut + 1 == full.size()) {
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  const std::wstring folder = full.substr(0, cut + 1);
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  WriteFolder held;
  return held.Prepare(top.empty() ? folder : top, folder) && held.Remove(full.substr(cut + 1));
}

}  // namespace base
