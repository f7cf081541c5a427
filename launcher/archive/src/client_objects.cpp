/*
 * Implements the objects the archive engine calls: a file-backed input stream, an output stream
 * opened through a held folder, and the open and extract callbacks, plus helpers for item paths
 * and temporary names. During extraction the engine calls GetStream for each item. GetStream reads
 * the item's properties, resolves its folder through folders_ and creates a fresh temporary file
 * there. SetOperationResult then either discards that file or renames it by handle over the
 * target, closes it and applies the item's attributes. DiscardOutput is the shared cleanup step,
 * run at each new item, on failures, from EndExtraction and from the destructor.
 */
#include "client_objects.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <new>

#include "archive/archive_extract.h"
#include "base/handles.h"
#include "base/paths.h"
#include "base/write_folder.h"

namespace launcher {

namespace {

constexpr wchar_t kContentName[] = L"[Content]";  // an item without a path
constexpr wchar_t kTemporaryPrefix[] = L"zr~";     // an item's bytes before they are whole
constexpr wchar_t kTemporarySuffix[] = L".tmp";    // as earlier builds got them from GetTempFileNameW
constexpr size_t kTemporaryDigitsMax = 4;          // the unique number, in hexadecimal

// Maps the stream origins 0, 1 and 2 to the Win32 begin, current and end methods; any other value
// makes SeekFile return STG_E_INVALIDFUNCTION without moving the file pointer.
bool SeekOrigin(uint32_t origin, DWORD* method) {
  switch (origin) {
    case 0: *method = FILE_BEGIN; return true;
    case 1: *method = FILE_CURRENT; return true;
    case 2: *method = FILE_END; return true;
    default: return false;
  }
}

HRESULT SeekFile(HANDLE file, int64_t offset, uint32_t origin, uint64_t* newPosition) {
  DWORD method = 0;
  if (!SeekOrigin(origin, &method)) return STG_E_INVALIDFUNCTION;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER now{};
  if (!SetFilePointerEx(file, distance, &now, method)) return LastErrorResult();
  // newPosition is optional, so callers that only move the pointer pass null.
  if (newPosition) *newPosition = static_cast<uint64_t>(now.QuadPart);
  return S_OK;
}

// Answers riid with the object's pointer for it when riid is IUnknown or one
// of the ids given with their pointers; otherwise E_NOINTERFACE.
struct Answer {
  const GUID* iid;
  void* pointer;
};
// The matching object is AddRef'd through unknown, so every interface pointer it hands out shares
// one count; E_POINTER is returned when out is null.
template <size_t N>
HRESULT AnswerQuery(REFIID iid, void** out, IUnknown* unknown, const Answer (&answers)[N]) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (zr::SameId(iid, IID_IUnknown)) {
    *out = unknown;
  } else {
    for (const Answer& answer : answers) {
      // The loop does not stop at a match: if two entries matched the same id, the later one would
      // win.
      if (zr::SameId(iid, *answer.iid)) *out = answer.pointer;
    }
  }
  // *out was nulled first, so a caller always sees null together with E_NOINTERFACE.
  if (!*out) return E_NOINTERFACE;
  unknown->AddRef();
  return S_OK;
}

// kpidSize is accepted in any unsigned width from 8 to 64 bits.
bool IsUnsignedInteger(VARTYPE vt) { return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UI8; }

// Reads one property; the caller clears it.
struct Property {
  PROPVARIANT value;
  // The destructor clears the value, so each early return in ItemPathOf or GetStream frees any
  // string a handler placed in it; copying is deleted so one value is never cleared twice.
  Property() { PropVariantInit(&value); }
  ~Property() { PropVariantClear(&value); }
  Property(const Property&) = delete;
  Property& operator=(const Property&) = delete;
};

}  // namespace

HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  // A zero error still yields a failure code, so a failed call can never read as S_OK.
  if (error == 0) return E_FAIL;
  if (static_cast<LONG>(error) < 0) return static_cast<HRESULT>(error);
  // For example, error 5 becomes 0x80070005.
  return static_cast<HRESULT>(error | 0x80070000u);
}

bool ItemPathOf(IInArchive* handler, uint32_t index, std::wstring* path) {
  Property name;
  if (handler->GetProperty(index, kpidPath, &name.value) != S_OK) return false;
  // A handler reports an item without a path as VT_EMPTY; it gets the fixed name "[Content]"
  // instead of failing.
  if (name.value.vt == VT_EMPTY) {
    *path = kContentName;
    return true;
  }
  if (name.value.vt != VT_BSTR) return false;
  *path = name.value.bstrVal ? std::wstring(name.value.bstrVal, SysStringLen(name.value.bstrVal)) : std::wstring();
  return true;
}

bool IsItemTemporaryName(std::wstring_view name) {
  const std::wstring_view prefix(kTemporaryPrefix), suffix(kTemporarySuffix);
  // The length check first bounds the digits to one through four. "zr~.tmp" (7 characters) has no
  // digit and fails, "zr~12345.tmp" (12) has too many, and "zr~1A.tmp" (9) passes on to the text
  // checks.
  if (name.size() <= prefix.size() + suffix.size() ||
      name.size() > prefix.size() + kTemporaryDigitsMax + suffix.size()) {
    return false;
  }
  // CompareStringOrdinal with TRUE ignores case, so "ZR~1A.TMP" matches too.
  const auto sameText = [](std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
  };
  if (!sameText(name.substr(0, prefix.size()), prefix) ||
      !sameText(name.substr(name.size() - suffix.size()), suffix)) {
    return false;
  }
  const std::wstring_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  return std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return iswxdigit(c) != 0; });
}

void RemoveStaleTemporaries(const std::wstring& folder, const std::wstring& directory) {
  // The wildcard accepts any text between prefix and suffix, so each entry found is checked again
  // with IsItemTemporaryName before it is removed.
  const std::wstring pattern = directory + kTemporaryPrefix + L"*" + kTemporarySuffix;
  WIN32_FIND_DATAW entry;
  base::ScopedFind find(FindFirstFileW(pattern.c_str(), &entry));
  if (!find.Found()) return;
  // Removed in directory as reached from folder without a link: a name that
  // stands as a link is removed as a link, never what it points to.
  base::WriteFolder held;
  // If the directory cannot be held from folder, the function returns and nothing is deleted.
  if (!held.Prepare(FullFolder(folder), FullFolder(directory))) return;
  do {
    // A folder of that name is none of ours.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsItemTemporaryName(entry.cFileName)) continue;
    // The result of Remove is ignored, so a file that cannot be deleted stays and the search goes
    // on.
    held.Remove(std::wstring(entry.cFileName));
  } while (FindNextFileW(find.get(), &entry));
}

std::wstring FullFolder(const std::wstring& folder) {
  std::wstring full = base::FullPath(folder.empty() ? std::wstring(L".") : folder);
  // A backslash is appended only when one is missing, so "C:\" stays as it is and an empty result
  // stays empty.
  if (!full.empty() && full.back() != L'\\') full += L'\\';
  return full;
}

// ---- CInFileStream

bool CInFileStream::Open(const std::wstring& path) {
  // FILE_SHARE_READ lets other openers read the archive but not write it while this handle is
  // open.
  file_.Reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return file_.valid();
}

HRESULT CInFileStream::QueryInterface(REFIID iid, void** out) {
  const Answer answers[] = {{&IID_IInStream, static_cast<IInStream*>(this)},
                            {&IID_IStreamGetSize, static_cast<IStreamGetSize*>(this)}};
  return AnswerQuery(iid, out, static_cast<IInStream*>(this), answers);
}

HRESULT CInFileStream::Read(void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  DWORD got = 0;
  // Each call moves at most kMaxStreamCallBytes, so processed can be smaller than size; at the end
  // of the file ReadFile succeeds with zero bytes.
  if (!ReadFile(file_.get(), data, std::min(size, kMaxStreamCallBytes), &got, nullptr)) return LastErrorResult();
  if (processed) *processed = got;
  return S_OK;
}

HRESULT CInFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  return SeekFile(file_.get(), offset, origin, newPosition);
}

HRESULT CInFileStream::GetSize(uint64_t* size) {
  LARGE_INTEGER bytes{};
  if (!size) return E_POINTER;
  // GetFileSizeEx does not touch the file pointer, so a read position survives a size query.
  if (!GetFileSizeEx(file_.get(), &bytes)) return LastErrorResult();
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return S_OK;
}

// ---- COutFileStream

bool COutFileStream::Create(const base::WriteFolder& folder, const std::wstring& name) {
  // DELETE access is what lets NameAs rename the file by its open handle later.
  file_.Reset(folder.Open(name, base::WriteOpen::kFresh,
                          base::WriteAccess{GENERIC_WRITE | DELETE, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL}));
  return file_.valid();
}

bool COutFileStream::NameAs(const base::WriteFolder& folder, const std::wstring& name) {
  return folder.NameOpenFile(file_.get(), name);
}

bool COutFileStream::SetModificationTime(const FILETIME& time) {
  return SetFileTime(file_.get(), nullptr, nullptr, &time) != 0;
}

bool COutFileStream::Close() { return file_.Close(); }

HRESULT COutFileStream::QueryInterface(REFIID iid, void** out) {
  const Answer answers[] = {{&IID_IOutStream, static_cast<IOutStream*>(this)}};
  return AnswerQuery(iid, out, static_cast<IOutStream*>(this), answers);
}

HRESULT COutFileStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  DWORD wrote = 0;
  if (!WriteFile(file_.get(), data, std::min(size, kMaxStreamCallBytes), &wrote, nullptr)) return LastErrorResult();
  // written_ counts only the bytes the system reports as written, which can be fewer than were
  // asked for.
  written_ += wrote;
  if (processed) *processed = wrote;
  return S_OK;
}

HRESULT COutFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  return SeekFile(file_.get(), offset, origin, newPosition);
}

// The current position is saved, the end is set at size, and then the position is restored.
// Starting at position 100, SetSize(40) ends the file at 40 and leaves the pointer at 100. Every
// failure returns E_FAIL, not the system's error.
HRESULT COutFileStream::SetSize(uint64_t size) {
  uint64_t position = 0;
  if (SeekFile(file_.get(), 0, 1, &position) != S_OK) return E_FAIL;
  if (SeekFile(file_.get(), static_cast<int64_t>(size), 0, nullptr) != S_OK || !SetEndOfFile(file_.get())) {
    // The saved position is restored even after a failure, so a failed SetSize does not move the
    // write point.
    SeekFile(file_.get(), static_cast<int64_t>(position), 0, nullptr);
    return E_FAIL;
  }
  return SeekFile(file_.get(), static_cast<int64_t>(position), 0, nullptr) == S_OK ? S_OK : E_FAIL;
}

// ---- CArchiveOpenCallback

HRESULT CArchiveOpenCallback::QueryInterface(REFIID iid, void** out) {
  const Answer answers[] = {{&IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)}};
  return AnswerQuery(iid, out, static_cast<IArchiveOpenCallback*>(this), answers);
}

HRESULT CArchiveOpenCallback::CryptoGetTextPassword(BSTR* password) {
  if (password) *password = nullptr;
  // The out value is nulled before the refusal, so the engine never frees a stale string.
  return E_ABORT;
}

// ---- CArchiveExtractCallback

CArchiveExtractCallback::CArchiveExtractCallback(IInArchive* handler, std::wstring folder,
                                                 ISevenZipCallback* progress, const base::WriteFolder* heldTop)
    : folder_(std::move(folder)),
      folderFull_(FullFolder(folder_)),
      folders_(heldTop ? base::WriteFolderTree(*heldTop) : base::WriteFolderTree(folderFull_)),
      progress_(progress) {
  // The reference taken here belongs to handler_ and is released with it.
  handler->AddRef();
  *handler_.Out() = handler;
}

// An item left half-written when the last reference goes is closed and its temporary file deleted.
CArchiveExtractCallback::~CArchiveExtractCallback() { DiscardOutput(); }

HRESULT CArchiveExtractCallback::QueryInterface(REFIID iid, void** out) {
  const Answer answers[] = {{&IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)}};
  return AnswerQuery(iid, out, static_cast<IArchiveExtractCallback*>(this), answers);
}

HRESULT CArchiveExtractCallback::SetTotal(uint64_t total) {
  if (progress_) progress_->SetTotal(total);
  return S_OK;
}

HRESULT CArchiveExtractCallback::SetCompleted(const uint64_t* completed) {
  // A null completed pointer is not passed on to the progress object.
  if (progress_ && completed) progress_->SetCompleted(completed);
  return S_OK;
}

void CArchiveExtractCallback::DiscardOutput() {
  // The file is closed before its name is removed: the write handle shares only reading, so the
  // delete could not proceed while it is open.
  if (outFile_) outFile_->Close();
  outFile_ = nullptr;
  outStream_.Reset();
  // temporaryName_ is empty once ReplaceTarget has renamed the file, so a finished item under its
  // real name is never removed here.
  if (!temporaryName_.empty() && itemFolder_) itemFolder_->Remove(temporaryName_);
  temporaryName_.clear();
}

std::wstring CArchiveExtractCallback::TemporaryName() {
  wchar_t digits[kTemporaryDigitsMax + 1];
  // For example, nextTemporary_ 26 gives "zr~1A.tmp". The 0xFFFF mask keeps the name to at most
  // four digits for the five-character buffer, so names repeat after 65536 calls.
  std::swprintf(digits, kTemporaryDigitsMax + 1, L"%X", nextTemporary_++ & 0xFFFFu);
  return std::wstring(kTemporaryPrefix) + digits + kTemporarySuffix;
}

HRESULT CArchiveExtractCallback::GetStream(uint32_t index, ISequentialOutStream** stream, int32_t askMode) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  // The previous item's leftover output is dropped before anything about the new item is read.
  DiscardOutput();
  // Cleared so that a failure below cannot let SetOperationResult apply attributes in the previous
  // item's folder.
  itemFolder_ = nullptr;
  if (!ItemPathOf(handler_.get(), index, &itemPath_)) return E_FAIL;
  // In test or skip modes only the path is read; S_OK with a null stream tells the engine to write
  // nowhere.
  if (askMode != kAskExtract) return S_OK;

  Property attributes, folder, time, size;
  if (handler_->GetProperty(index, kpidAttrib, &attributes.value) != S_OK ||
      handler_->GetProperty(index, kpidIsDir, &folder.value) != S_OK ||
      handler_->GetProperty(index, kpidMTime, &time.value) != S_OK ||
      handler_->GetProperty(index, kpidSize, &size.value) != S_OK) {
    return E_FAIL;
  }
  if (attributes.value.vt != VT_EMPTY && attributes.value.vt != VT_UI4) return E_FAIL;
  if (folder.value.vt != VT_EMPTY && folder.value.vt != VT_BOOL) return E_FAIL;
  if (time.value.vt != VT_EMPTY && time.value.vt != VT_FILETIME) return E_FAIL;
  // Each property may be absent (VT_EMPTY), but a present one of an unexpected type fails the
  // item.
  if (size.value.vt != VT_EMPTY && !IsUnsignedInteger(size.value.vt)) return E_FAIL;
  attributesDefined_ = attributes.value.vt == VT_UI4;
  attributes_ = attributesDefined_ ? attributes.value.ulVal : 0;
  // Any boolVal other than VARIANT_FALSE counts as a folder.
  isFolder_ = folder.value.vt == VT_BOOL && folder.value.boolVal != VARIANT_FALSE;
  modificationTimeDefined_ = time.value.vt == VT_FILETIME;
  if (modificationTimeDefined_) modificationTime_ = time.value.filetime;

  // The same check as before the extraction began: a handler must not name
  // another path now.
  if (!PlanItemPath(itemPath_, folder_, folderFull_, &diskPath_)) return E_ABORT;
  // Every folder is made or entered from the output folder without passing
  // a link and held until the extraction ends (base/write_folder.h).
  const std::wstring relative = diskPath_.substr(folder_.size());
  // With folder_ "C:\Game\" and diskPath_ "C:\Game\data\a.pak", relative is "data\a.pak",
  // folderPart "data" and itemName_ "a.pak". A top-level item has no backslash, so folderPart is
  // empty and the whole of relative is its name.
  const size_t slash = relative.rfind(L'\\');
  const std::wstring folderPart = slash == std::wstring::npos ? std::wstring() : relative.substr(0, slash);
  itemName_ = relative.substr(slash == std::wstring::npos ? 0 : slash + 1);
  itemFolder_ = folders_.Folder(folderPart);
  if (isFolder_) {
    // A folder that cannot be made is not reported, as its files' opening
    // fails then; one with a link on the way ends the extraction.
    if (itemFolder_ && !folders_.Folder(relative) && GetLastError() == base::kLinkOnTheWay) itemFolder_ = nullptr;
    return itemFolder_ ? S_OK : E_ABORT;
  }
  // A file item whose folder could not be made or entered stops the extraction.
  if (!itemFolder_) return E_ABORT;

  const std::wstring temporary = TemporaryName();
  // The temporary's full path must stay within MAX_PATH.
  if (itemFolder_->path().size() + temporary.size() >= MAX_PATH) return E_ABORT;
  auto* file = new (std::nothrow) COutFileStream();
  if (!file) return E_ABORT;
  *outStream_.Out() = file;
  // outStream_ and temporaryName_ are set before Create, so DiscardOutput on a failed create
  // releases the object and removes any name it made.
  temporaryName_ = temporary;
  if (!file->Create(*itemFolder_, temporaryName_)) {
    DiscardOutput();
    return E_ABORT;
  }
  outFile_ = file;
  // This second reference belongs to the engine's stream pointer, separate from the one held in
  // outStream_.
  file->AddRef();
  *stream = file;
  return S_OK;
}

HRESULT CArchiveExtractCallback::PrepareOperation(int32_t askMode) {
  // Only an extract operation later lets SetOperationResult set the item's attributes.
  extractMode_ = askMode == kAskExtract;
  return S_OK;
}

HRESULT CArchiveExtractCallback::ReplaceTarget() {
  // A read-only target is made writable for the rename, and only a plain
  // file of its own lying at the name: a link's or a shared file's
  // attributes belong to a file elsewhere (and the rename replaces its name).
  const DWORD old = GetFileAttributesW(diskPath_.c_str());
  // cleared is true only when the target existed, was read-only and the attribute was actually
  // removed, so the restore below undoes only this method's own change.
  const bool cleared = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) &&
                       itemFolder_->SetAttributes(itemName_, old & ~FILE_ATTRIBUTE_READONLY);
  // On failure the temporary file is deleted and the old target stays, its read-only flag put
  // back.
  if (!outFile_->NameAs(*itemFolder_, itemName_)) {
    DiscardOutput();
    if (cleared) itemFolder_->SetAttributes(itemName_, old);
    return E_ABORT;
  }
  // From here the file lives under the target name, and DiscardOutput must not delete it.
  temporaryName_.clear();
  return S_OK;
}

HRESULT CArchiveExtractCallback::SetOperationResult(int32_t result) {
  // A CRC error adds one to errors_ and one to damaged_ and returns 4. An unsupported method adds
  // only to errors_ and also returns 4. Any other non-OK result counts as an error but returns
  // S_OK.
  if (result != kOpResultOk) ++errors_;
  if (result == kOpResultDataError || result == kOpResultCrcError) ++damaged_;
  const bool failed = result == kOpResultUnsupportedMethod || result == kOpResultDataError ||
                      result == kOpResultCrcError;
  HRESULT answer = failed ? 4 : S_OK;
  if (outFile_) {
    // The time is set through the open handle, before the rename and close.
    if (modificationTimeDefined_) outFile_->SetModificationTime(modificationTime_);
    if (result != kOpResultOk) {
      DiscardOutput();  // the old file stays
      return answer;
    }
    // Named by the handle it was written through, then closed.
    const HRESULT named = ReplaceTarget();
    if (named != S_OK) return named;
    // By now the file is already under its target name; a failed close is reported, but the rename
    // stays.
    const bool closed = outFile_->Close();
    const HRESULT closeError = closed ? S_OK : LastErrorResult();
    outFile_ = nullptr;
    outStream_.Reset();
    if (!closed) return closeError;
  }
  // Attributes are set by name after the handle is closed. Folder items have no outFile_ and reach
  // this step too.
  if (extractMode_ && attributesDefined_ && result == kOpResultOk && itemFolder_) {
    itemFolder_->SetAttributes(itemName_, attributes_);
  }
  return answer;
}

HRESULT CArchiveExtractCallback::CryptoGetTextPassword(BSTR* password) {
  if (password) *password = nullptr;
  return E_ABORT;
}

}  // namespace launcher
