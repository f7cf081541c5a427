#include "launcher/archive_client.h"

#include <windows.h>

#include <new>
#include <set>
#include <string>

#include "archive/archive_extract.h"
#include "base/text.h"
#include "base/write_folder.h"
#include "client_objects.h"
#include "launcher/launcher_env.h"

using launcher::CArchiveExtractCallback;
using launcher::CArchiveOpenCallback;
using launcher::CInFileStream;

namespace {

// Tried in this order, from the launcher's folder only: a library of the same
// name in the current folder or on the search path is never loaded.
constexpr const wchar_t* kEngineLibraries[] = {L"ZrCompress.dll", L"7z.dll"};

// The handlers, in the order they are tried on an archive.
constexpr const GUID* kFormats[] = {&CLSID_Format7z, &CLSID_FormatRar, &CLSID_FormatBZip2};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

class EngineLibrary {
 public:
  EngineLibrary() {
    const std::wstring folder = launcher::ProgramFolder();
    for (const wchar_t* name : kEngineLibraries) {
      if (folder.empty()) break;
      const std::wstring path = folder + L"\\" + name;
      module_ = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
      if (module_) break;
    }
  }
  ~EngineLibrary() {
    if (module_) FreeLibrary(module_);
  }
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  CreateObjectFunc CreateObject() const {
    return reinterpret_cast<CreateObjectFunc>(reinterpret_cast<void*>(GetProcAddress(module_, "CreateObject")));
  }

 private:
  HMODULE module_ = nullptr;
};

// The start both entry operations share: the engine loaded, the archive
// opened by the first handler that accepts it. Members are released in
// reverse order, the library last.
class OpenedArchive {
 public:
  int Open(const char* archivePath) {
    if (!engine_.loaded()) return kArchiveNoEngine;
    const CreateObjectFunc create = engine_.CreateObject();
    if (!create) return kArchiveNoHandler;
    // The caller's 8-bit text is in the ANSI code page.
    const std::wstring path = base::NarrowToWide(archivePath, CP_ACP);
    auto* stream = new (std::nothrow) CInFileStream();
    if (!stream) return kArchiveFailed;
    *stream_.Out() = stream;
    if (path.empty() || !stream->Open(path)) return kArchiveFailed;
    for (size_t i = 0; i < kFormatCount; ++i) {
      if (create(kFormats[i], &IID_IInArchive, handlers_[i].OutVoid()) != S_OK || !handlers_[i]) {
        return kArchiveNoHandler;
      }
    }
    auto* callback = new (std::nothrow) CArchiveOpenCallback();
    if (!callback) return kArchiveFailed;
    zr::Ref<IArchiveOpenCallback> openCallback(callback);
    for (zr::Ref<IInArchive>& handler : handlers_) {
      // Only S_OK opens: S_FALSE is a handler's refusal.
      const HRESULT hr = handler->Open(stream_.get(), nullptr, openCallback.get());
      if (hr == S_OK) {
        opened_ = handler.get();
        return kArchiveOk;
      }
      handler->Close();
      // The handler knows the archive but cannot open it: its header is
      // encrypted (the password query refused, or no decryption at all).
      // Not damage: the same bytes fetched again fail again.
      if (hr == E_ABORT || hr == E_NOTIMPL) return kArchiveFailed;
      stream_->Seek(0, 0, nullptr);
    }
    refused_ = true;
    return kArchiveFailed;
  }

  IInArchive* handler() const { return opened_; }
  // The file was read but no handler accepts it: not an archive, or one
  // damaged or cut short.
  bool refused() const { return refused_; }

  ~OpenedArchive() {
    for (zr::Ref<IInArchive>& handler : handlers_) {
      if (opened_ && handler.get() == opened_) handler->Close();
    }
  }

 private:
  EngineLibrary engine_;
  zr::Ref<CInFileStream> stream_;
  zr::Ref<IInArchive> handlers_[kFormatCount];
  IInArchive* opened_ = nullptr;
  bool refused_ = false;
};

// Every item's path checked before anything is written: one that is unsafe
// or whose disk path leaves the folder fails the archive. *directories gets
// the folders the items' disk paths lie in.
bool PlanItems(IInArchive* handler, const std::wstring& folder, std::set<std::wstring>* directories) {
  const std::wstring folderFull = launcher::FullFolder(folder);
  if (folderFull.empty()) return false;
  uint32_t count = 0;
  if (handler->GetNumberOfItems(&count) != S_OK) return false;
  directories->insert(folder);
  for (uint32_t i = 0; i < count; ++i) {
    std::wstring name, diskPath;
    if (!launcher::ItemPathOf(handler, i, &name) || !PlanItemPath(name, folder, folderFull, &diskPath)) return false;
    directories->insert(diskPath.substr(0, diskPath.rfind(L'\\') + 1));
  }
  return true;
}

// The caller's 8-bit folder (ANSI code page; null or empty: the current
// folder) as the extraction names it: empty, or ending with a backslash.
std::wstring OutputFolder(const char* folder) {
  std::wstring output = folder ? base::NarrowToWide(folder, CP_ACP) : std::wstring();
  if (!output.empty() && output.back() != L'\\') output += L'\\';
  return output;
}

// Opens the archive and checks its item paths under folder; then the
// temporaries an interrupted extraction left where its items go are removed.
int OpenAndPlan(OpenedArchive* archive, const char* archivePath, const std::wstring& folder) {
  const int opened = archive->Open(archivePath);
  if (opened != kArchiveOk) return opened;
  std::set<std::wstring> directories;
  if (!PlanItems(archive->handler(), folder, &directories)) return kArchiveFailed;
  for (const std::wstring& directory : directories) launcher::RemoveStaleTemporaries(folder, directory);
  return kArchiveOk;
}

}  // namespace

int GetArchiveUnpackedSize(const char* archivePath, uint64_t* total, bool* damaged) {
  if (damaged) *damaged = false;
  if (!archivePath || !total) return kArchiveMissingArgument;
  OpenedArchive archive;
  const int opened = archive.Open(archivePath);
  if (damaged) *damaged = archive.refused();
  if (opened != kArchiveOk) return opened;
  *total = 0;
  uint32_t count = 0;
  if (archive.handler()->GetNumberOfItems(&count) != S_OK) return kArchiveFailed;
  for (uint32_t i = 0; i < count; ++i) {
    PROPVARIANT size;
    PropVariantInit(&size);
    const HRESULT hr = archive.handler()->GetProperty(i, kpidSize, &size);
    uint64_t value = 0;
    bool known = hr == S_OK;
    switch (size.vt) {
      case VT_UI1: value = size.bVal; break;
      case VT_UI2: value = size.uiVal; break;
      case VT_UI4: value = size.ulVal; break;
      case VT_UI8: value = size.uhVal.QuadPart; break;
      default: known = false;
    }
    PropVariantClear(&size);
    if (!known) return kArchiveItemWithoutSize;
    *total += value;
  }
  return kArchiveOk;
}

namespace {

// The extraction into output (empty or ending with a backslash), its folders
// reached from heldTop when given, else from output's path.
int Unpack(const std::wstring& output, const base::WriteFolder* heldTop, const char* archivePath,
           ISevenZipCallback* progress, bool* damaged) {
  if (damaged) *damaged = false;
  if (!archivePath) return kArchiveMissingArgument;
  OpenedArchive archive;
  const int planned = OpenAndPlan(&archive, archivePath, output);
  if (damaged) *damaged = archive.refused();
  if (planned != kArchiveOk) return planned;
  auto* callback = new (std::nothrow) CArchiveExtractCallback(archive.handler(), output, progress, heldTop);
  if (!callback) return kArchiveFailed;
  zr::Ref<IArchiveExtractCallback> extract(callback);
  const HRESULT hr = archive.handler()->Extract(nullptr, kExtractAllItems, 0, extract.get());
  callback->EndExtraction();
  // An item the engine reported as damaged ended the extraction; a failure
  // of the callback's own (writing, a path) counts none, nor does a method
  // the engine lacks or an encrypted item: the same bytes fetched again
  // would fail again.
  if (damaged) *damaged = hr != S_OK && callback->DamagedCount() > 0;
  // The engine short of memory ends the extraction before an item is
  // reported damaged: the archive is sound as far as known.
  if (hr == E_OUTOFMEMORY) return kArchiveNotNow;
  return hr == S_OK ? kArchiveOk : kArchiveFailed;
}

}  // namespace

int UnpackArchive(const char* folder, const char* archivePath, ISevenZipCallback* progress, bool* damaged) {
  return Unpack(OutputFolder(folder), nullptr, archivePath, progress, damaged);
}

int UnpackArchiveInto(const base::WriteFolder& folder, const char* archivePath, ISevenZipCallback* progress,
                      bool* damaged) {
  if (damaged) *damaged = false;
  if (!folder.prepared()) return kArchiveMissingArgument;
  return Unpack(folder.path(), &folder, archivePath, progress, damaged);
}

int RemoveArchiveTemporaries(const char* folder, const char* archivePath) {
  if (!archivePath) return kArchiveMissingArgument;
  OpenedArchive archive;
  return OpenAndPlan(&archive, archivePath, OutputFolder(folder));
}

struct ArchiveEngineHold::Library {
  EngineLibrary engine;
};

ArchiveEngineHold::ArchiveEngineHold() : library_(new (std::nothrow) Library()) {}

ArchiveEngineHold::~ArchiveEngineHold() = default;
