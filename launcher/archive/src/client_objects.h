// The archive client's objects handed to the engine: the archive's input
// stream, an item's output stream and the open and extract callbacks. Each
// answers IUnknown and only the ids named for its class (not its base
// interfaces); any other id gives E_NOINTERFACE.
#pragma once

#include <string>
#include <string_view>

#include "archive_engine/archive_interfaces.h"
#include "archive_engine/ref_count.h"
#include "base/handles.h"
#include "base/write_folder.h"
#include "launcher/sevenzip_callback.h"

namespace launcher {

constexpr uint32_t kMaxStreamCallBytes = 4u << 20;  // bytes one Read or Write moves at most

// A failed system call as a result code: the error number ORed with
// 0x80070000 (an already negative one unchanged), E_FAIL without a number.
HRESULT LastErrorResult();

// The archive file. Answers IInStream and IStreamGetSize.
class CInFileStream final : public IInStream, public IStreamGetSize {
 public:
  CInFileStream() = default;
  // Read access, shared for reading, existing file only.
  bool Open(const std::wstring& path);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refs_.Release(this); }
  HRESULT STDMETHODCALLTYPE Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  HRESULT STDMETHODCALLTYPE GetSize(uint64_t* size) override;

 private:
  friend class zr::RefCount;
  ~CInFileStream() = default;
  zr::RefCount refs_;
  base::OwnedHandle file_;
};

// The file an item is written to. Answers IOutStream.
class COutFileStream final : public IOutStream {
 public:
  COutFileStream() = default;
  // folder\name with write access, shared for reading, always empty at
  // first; a link or a shared file at the name is replaced, never followed.
  bool Create(const base::WriteFolder& folder, const std::wstring& name);
  // Renames the file, still open, onto name in folder (same volume) by its
  // handle (base::WriteFolder::NameOpenFile); false with GetLastError.
  bool NameAs(const base::WriteFolder& folder, const std::wstring& name);
  // Sets the last-write time (creation and access times untouched).
  bool SetModificationTime(const FILETIME& time);
  // Closes the file; false (with the system's error) when the close fails.
  bool Close();
  uint64_t BytesWritten() const { return written_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refs_.Release(this); }
  HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(uint64_t size) override;

 private:
  friend class zr::RefCount;
  ~COutFileStream() = default;
  zr::RefCount refs_;
  base::OwnedHandle file_;
  uint64_t written_ = 0;
};

// The open callback: progress does nothing; no password is ever defined.
// Answers ICryptoGetTextPassword.
class CArchiveOpenCallback final : public IArchiveOpenCallback, public ICryptoGetTextPassword {
 public:
  CArchiveOpenCallback() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refs_.Release(this); }
  HRESULT STDMETHODCALLTYPE SetTotal(const uint64_t*, const uint64_t*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t*, const uint64_t*) override { return S_OK; }
  // E_ABORT: no password is defined, so an encrypted archive cannot be opened.
  HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override;

 private:
  friend class zr::RefCount;
  ~CArchiveOpenCallback() = default;
  zr::RefCount refs_;
};

// The extract callback: writes each file item under a temporary name beside
// its disk path and moves it over the target only when the engine reports
// it whole. Answers ICryptoGetTextPassword.
class CArchiveExtractCallback final : public IArchiveExtractCallback, public ICryptoGetTextPassword {
 public:
  // Takes a reference to handler; folder is empty (the current folder) or
  // ends with a backslash; progress may be null. heldTop (may be null): the
  // folder itself as the caller holds it, outliving this object; the items'
  // folders are then reached from that hold.
  CArchiveExtractCallback(IInArchive* handler, std::wstring folder, ISevenZipCallback* progress,
                          const base::WriteFolder* heldTop = nullptr);

  uint64_t ErrorCount() const { return errors_; }
  // Items the engine reported as damaged (a data or CRC error): an
  // unsupported method, encrypted items among them, is no damage.
  uint64_t DamagedCount() const { return damaged_; }
  // The extraction is over, however it ended: an item's unfinished temporary
  // file is closed and deleted now, even while the engine still holds this
  // callback.
  void EndExtraction() { DiscardOutput(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refs_.Release(this); }
  HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) override;
  HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) override;
  HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialOutStream** stream, int32_t askMode) override;
  HRESULT STDMETHODCALLTYPE PrepareOperation(int32_t askMode) override;
  HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) override;
  HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override;

 private:
  friend class zr::RefCount;
  ~CArchiveExtractCallback();
  // Drops the held output stream and its unfinished temporary file.
  void DiscardOutput();
  // Puts the finished temporary file, still open, in place of the disk path.
  HRESULT ReplaceTarget();
  // A name of IsItemTemporaryName's form, another at each call.
  std::wstring TemporaryName();

  zr::RefCount refs_;
  zr::Ref<IInArchive> handler_;
  std::wstring folder_;
  std::wstring folderFull_;  // the folder's full form, ending with a backslash
  std::wstring itemPath_;
  std::wstring diskPath_;
  base::WriteFolderTree folders_;  // the folders made or entered, held until the callback ends
  const base::WriteFolder* itemFolder_ = nullptr;  // the current item's folder, in folders_
  std::wstring itemName_;       // the current item's name in itemFolder_
  std::wstring temporaryName_;  // in itemFolder_: the open item's bytes until they are whole
  unsigned nextTemporary_ = 0;
  bool extractMode_ = false;
  uint32_t attributes_ = 0;
  bool attributesDefined_ = false;
  bool isFolder_ = false;
  FILETIME modificationTime_{};
  bool modificationTimeDefined_ = false;
  zr::Ref<ISequentialOutStream> outStream_;
  COutFileStream* outFile_ = nullptr;  // the object behind outStream_
  uint64_t errors_ = 0;
  uint64_t damaged_ = 0;
  ISevenZipCallback* progress_;  // not owned
};

// The name an item is written under: its path property's text, "[Content]"
// when it has none; false for a property of another type.
bool ItemPathOf(IInArchive* handler, uint32_t index, std::wstring* path);

// True for the names this client gives an item's bytes before they are
// whole: "zr~", 1 to 4 hexadecimal digits, ".tmp" (any case).
bool IsItemTemporaryName(std::wstring_view name);

// Deletes the files in directory (empty: the current folder; else ending
// with a backslash) that IsItemTemporaryName names: what an extraction left
// when the process ended before the extraction did. directory lies at or
// below folder, the extraction's folder (empty: the current folder), and is
// reached from it without passing a link, else nothing is deleted.
void RemoveStaleTemporaries(const std::wstring& folder, const std::wstring& directory);

// The full form of folder (empty: the current folder), ending with a backslash.
std::wstring FullFolder(const std::wstring& folder);

}  // namespace launcher
