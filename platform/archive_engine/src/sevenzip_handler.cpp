// The 7z handler: archive/'s reader behind IInArchive.
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "archive/sevenzip_archive.h"
#include "archive_engine/ref_count.h"
#include "extract_support.h"
#include "handlers.h"
#include "in_stream_source.h"

namespace {

constexpr uint32_t kUnixModeInHighHalf = 0x8000;

class SevenZipHandler final : public zr::OneInterface<IInArchive, IID_IInArchive> {
 public:
  ~SevenZipHandler() { Close(); }

  HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const uint64_t* maxStart,
                                 IArchiveOpenCallback* openCallback) override {
    Close();
    if (!stream) return E_POINTER;
    stream->AddRef();
    stream_ = stream;
    source_ = std::make_unique<InStreamSource>(stream);
    archive_ = std::make_unique<SevenZipArchive>();
    const ArchiveOpenResult result = archive_->OpenSource(source_.get(), maxStart ? *maxStart : kMaxStubBytes);
    if (result == ArchiveOpenResult::kOpened) return S_OK;
    Close();
    if (result == ArchiveOpenResult::kUnsupported) return EncryptedHeaderAnswer(openCallback);
    return result == ArchiveOpenResult::kNotArchive ? S_FALSE : E_FAIL;
  }

  HRESULT STDMETHODCALLTYPE Close() override {
    archive_.reset();
    source_.reset();
    if (stream_) stream_->Release();
    stream_ = nullptr;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetNumberOfItems(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = archive_ ? archive_->ItemCount() : 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    PropVariantInit(value);
    if (!archive_ || index >= archive_->ItemCount()) return E_INVALIDARG;
    switch (propId) {
      case kpidPath: {
        std::u16string name = archive_->ItemName(index);
        if (name.empty()) return S_OK;
        std::replace(name.begin(), name.end(), u'/', u'\\');
        value->bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(name.data()),
                                           static_cast<UINT>(name.size()));
        if (!value->bstrVal) return E_OUTOFMEMORY;
        value->vt = VT_BSTR;
        return S_OK;
      }
      case kpidIsDir:
        value->vt = VT_BOOL;
        value->boolVal = archive_->IsDirectory(index) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      case kpidSize:
        value->vt = VT_UI8;
        value->uhVal.QuadPart = archive_->IsDirectory(index) ? 0 : archive_->ItemSize(index);
        return S_OK;
      case kpidAttrib: {
        uint32_t attributes = 0;
        if (archive_->ItemAttributes(index, &attributes)) {
          // With this flag the high half holds a Unix mode, not Windows attributes.
          if (attributes & kUnixModeInHighHalf) attributes &= 0x7FFF;
          value->vt = VT_UI4;
          value->ulVal = attributes;
        }
        return S_OK;
      }
      case kpidMTime: {
        uint64_t time = 0;
        if (archive_->ItemModificationTime(index, &time)) {
          value->vt = VT_FILETIME;
          value->filetime.dwLowDateTime = static_cast<DWORD>(time);
          value->filetime.dwHighDateTime = static_cast<DWORD>(time >> 32);
        }
        return S_OK;
      }
      default:
        return S_OK;  // a property the handler does not keep is empty
    }
  }

  HRESULT STDMETHODCALLTYPE Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                                    IArchiveExtractCallback* callback) override {
    if (!archive_ || !callback) return E_FAIL;
    const bool all = indices == nullptr && count == kExtractAllItems;
    if (!all && !indices && count != 0) return E_INVALIDARG;
    const uint32_t items = all ? archive_->ItemCount() : count;
    auto itemAt = [&](uint32_t k) { return all ? k : indices[k]; };
    uint64_t total = 0;
    for (uint32_t k = 0; k < items; ++k) {
      if (itemAt(k) >= archive_->ItemCount()) return E_INVALIDARG;
      total += archive_->ItemSize(itemAt(k));
    }
    HRESULT hr = callback->SetTotal(total);
    if (hr != S_OK) return hr;
    uint64_t completed = 0;
    for (uint32_t k = 0; k < items; ++k) {
      hr = ExtractItem(itemAt(k), testMode != 0, callback, &completed);
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

 private:
  // Asks the caller for the password of an encrypted block or header: its
  // refusal (or the lack of the query) is the answer. The reader cannot
  // decrypt, so a given password still leaves the method unsupported.
  static HRESULT AskPassword(IUnknown* callback) {
    zr::Ref<ICryptoGetTextPassword> query;
    if (callback->QueryInterface(IID_ICryptoGetTextPassword, query.OutVoid()) != S_OK || !query) return S_OK;
    BSTR password = nullptr;
    const HRESULT hr = query->CryptoGetTextPassword(&password);
    if (password) SysFreeString(password);
    return hr;
  }

  // An archive whose header is encrypted: the caller is asked for the
  // password and its refusal is the answer (E_ABORT from a caller without
  // one). The reader cannot decrypt, so a given password, or no query, still
  // leaves it unopened: E_NOTIMPL. Neither is S_FALSE or E_FAIL: the archive
  // is of this format and not damaged.
  static HRESULT EncryptedHeaderAnswer(IArchiveOpenCallback* callback) {
    const HRESULT asked = callback ? AskPassword(callback) : S_OK;
    return asked != S_OK ? asked : E_NOTIMPL;
  }

  HRESULT ExtractItem(uint32_t index, bool test, IArchiveExtractCallback* callback, uint64_t* completed) {
    const bool folder = archive_->IsDirectory(index);
    if (!folder && archive_->IsEncrypted(index)) {
      const HRESULT asked = AskPassword(callback);
      if (asked != S_OK) return asked;
    }
    int32_t askMode = test ? kAskTest : kAskExtract;
    zr::Ref<ISequentialOutStream> out;
    HRESULT hr = callback->GetStream(index, out.Out(), askMode);
    if (hr != S_OK) return hr;
    if (!out && askMode == kAskExtract) askMode = kAskSkip;
    hr = callback->PrepareOperation(askMode);
    if (hr != S_OK) return hr;
    int32_t result = kOpResultOk;
    if (!folder && askMode != kAskSkip) {
      if (archive_->IsEncrypted(index)) {
        result = kOpResultUnsupportedMethod;
      } else {
        // Written as decoded: the caller learns from the operation result
        // whether the bytes it took are the item's.
        HRESULT written = S_OK;
        const DecodeResult decoded = archive_->DecodeToSink(index, [&](const uint8_t* data, size_t size) {
          if (out) written = WriteAll(out.get(), data, size);
          return written == S_OK;
        });
        if (decoded == DecodeResult::kStopped) return written;
        // The reader short of memory: not the item's fault, the extraction
        // ends with the engine's own failure.
        if (decoded == DecodeResult::kNoMemory) return E_OUTOFMEMORY;
        result = OperationResultOf(decoded);
      }
    }
    out.Reset();
    *completed += archive_->ItemSize(index);
    hr = callback->SetCompleted(completed);
    if (hr != S_OK) return hr;
    return callback->SetOperationResult(result);
  }

  IInStream* stream_ = nullptr;  // a counted reference while open
  std::unique_ptr<InStreamSource> source_;
  std::unique_ptr<SevenZipArchive> archive_;
};

}  // namespace

IInArchive* NewSevenZipHandler() { return new (std::nothrow) SevenZipHandler(); }
