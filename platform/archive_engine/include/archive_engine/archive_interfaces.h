// The archive engine's client interface: the exported CreateObject that makes
// format handlers, and the COM-style interfaces between a handler and its
// caller. Shared by the engine (ZrCompress.dll) and the launcher's archive
// client. Every method is stdcall and returns an HRESULT; the slot order after
// IUnknown's three is the order written here, and neither side may change it.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <propidl.h>

#include <cstdint>

// Format handlers (CreateObject's class ids) and the handler interface.
inline constexpr GUID IID_IInArchive = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x06, 0x00, 0x60, 0x00, 0x00}};
inline constexpr GUID CLSID_Format7z = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00}};
inline constexpr GUID CLSID_FormatRar = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x03, 0x00, 0x00}};
inline constexpr GUID CLSID_FormatBZip2 = {0x23170F69, 0x40C1, 0x278A, {0x10, 0x00, 0x00, 0x01, 0x10, 0x02, 0x00, 0x00}};

// The caller-side interfaces: ids of this project, in the same form.
inline constexpr GUID IID_IProgress = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x01, 0x00, 0x00}};
inline constexpr GUID IID_IArchiveOpenCallback = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x00}};
inline constexpr GUID IID_IArchiveExtractCallback = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x03, 0x00, 0x00}};
inline constexpr GUID IID_ICryptoGetTextPassword = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x04, 0x00, 0x00}};
inline constexpr GUID IID_ISequentialInStream = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x00}};
inline constexpr GUID IID_ISequentialOutStream = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x06, 0x00, 0x00}};
inline constexpr GUID IID_IInStream = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x07, 0x00, 0x00}};
inline constexpr GUID IID_IOutStream = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x08, 0x00, 0x00}};
inline constexpr GUID IID_IStreamGetSize = {0x23170F69, 0x40C1, 0x278A, {0x00, 0x00, 0x00, 0x0A, 0x00, 0x09, 0x00, 0x00}};

// Item property ids (GetProperty) and the types a handler gives them.
enum ArchivePropId : PROPID {
  kpidPath = 3,      // VT_BSTR, "\" separators; VT_EMPTY: the item has no name
  kpidIsDir = 6,     // VT_BOOL
  kpidSize = 7,      // VT_UI8 (0 for folders)
  kpidAttrib = 9,    // VT_UI4 file attributes; VT_EMPTY when not stored
  kpidMTime = 12,    // VT_FILETIME; VT_EMPTY when not stored
};

// Ask modes (GetStream, PrepareOperation).
enum ArchiveAskMode : int32_t { kAskExtract = 0, kAskTest = 1, kAskSkip = 2 };

// Operation results (SetOperationResult).
enum ArchiveOperationResult : int32_t {
  kOpResultOk = 0,
  kOpResultUnsupportedMethod = 1,
  kOpResultDataError = 2,
  kOpResultCrcError = 3,
};

// Seek origins: 0 start, 1 current, 2 end; others give STG_E_INVALIDFUNCTION.

// Extract with this count and no index list: every item.
constexpr uint32_t kExtractAllItems = 0xFFFFFFFF;

struct ISequentialInStream : public IUnknown {
  // Reads at most size bytes; *processed (may be null) gets the count, 0 at the end.
  virtual HRESULT STDMETHODCALLTYPE Read(void* data, uint32_t size, uint32_t* processed) = 0;
};

struct ISequentialOutStream : public IUnknown {
  // Writes at most size bytes (a stream may take fewer per call); *processed
  // (may be null) gets the count taken.
  virtual HRESULT STDMETHODCALLTYPE Write(const void* data, uint32_t size, uint32_t* processed) = 0;
};

struct IInStream : public ISequentialInStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
};

struct IOutStream : public ISequentialOutStream {
  virtual HRESULT STDMETHODCALLTYPE Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) = 0;
  // Cuts or extends to size; the position stays where it was.
  virtual HRESULT STDMETHODCALLTYPE SetSize(uint64_t size) = 0;
};

struct IStreamGetSize : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSize(uint64_t* size) = 0;
};

struct IProgress : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTotal(uint64_t total) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* completed) = 0;
};

struct IArchiveOpenCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetTotal(const uint64_t* files, const uint64_t* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCompleted(const uint64_t* files, const uint64_t* bytes) = 0;
};

struct IArchiveExtractCallback : public IProgress {
  // *stream gets the item's output (null: the item is not wanted).
  virtual HRESULT STDMETHODCALLTYPE GetStream(uint32_t index, ISequentialOutStream** stream, int32_t askMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE PrepareOperation(int32_t askMode) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOperationResult(int32_t result) = 0;
};

struct ICryptoGetTextPassword : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) = 0;
};

struct IInArchive : public IUnknown {
  // Opens the archive that starts at the stream's position (maxStart: how far
  // a handler may look for its start; null: the handler's own limit). S_OK
  // opened; S_FALSE the stream holds no archive of this format; another
  // error: it does but cannot be read.
  virtual HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const uint64_t* maxStart,
                                         IArchiveOpenCallback* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfItems(uint32_t* count) = 0;
  // value must be VT_EMPTY on entry; the caller clears it (PropVariantClear).
  virtual HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) = 0;
  // indices null with count kExtractAllItems: every item. The first callback
  // result other than S_OK ends the extraction and is its result.
  virtual HRESULT STDMETHODCALLTYPE Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                                            IArchiveExtractCallback* callback) = 0;
};

// The engine's one export: makes the handler clsid names, answering iid.
// CLASS_E_CLASSNOTAVAILABLE for another class, E_NOINTERFACE for an interface
// other than IInArchive and IUnknown.
using CreateObjectFunc = HRESULT(WINAPI*)(const GUID* clsid, const GUID* iid, void** out);
