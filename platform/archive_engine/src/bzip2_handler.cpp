// The BZip2 handler: a .bz2 file (one stream, or several back to back) is
// one item without a name, whose bytes are the decoded streams.
#include <memory>
#include <new>

#include "archive/bzip2_decoder.h"
#include "archive_engine/ref_count.h"
#include "extract_support.h"
#include "handlers.h"
#include "in_stream_source.h"

namespace {

class Bzip2Handler final : public zr::OneInterface<IInArchive, IID_IInArchive> {
 public:
  HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const uint64_t*, IArchiveOpenCallback*) override {
    Close();
    if (!stream) return E_POINTER;
    uint64_t start = 0;
    uint64_t end = 0;
    if (stream->Seek(0, 1, &start) != S_OK) return S_FALSE;
    uint8_t head[kBzip2StartBytes];
    size_t got = sizeof head;
    InStreamSource source(stream);
    if (!ReadFull(&source, head, &got) || !IsBzip2Start(head, got)) return S_FALSE;
    if (stream->Seek(0, 2, &end) != S_OK || end < start) return S_FALSE;
    stream->AddRef();
    *stream_.Out() = stream;
    start_ = start;
    packSize_ = end - start;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Close() override {
    stream_.Reset();
    sizeKnown_ = false;
    size_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetNumberOfItems(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = stream_ ? 1 : 0;
    return S_OK;
  }

  // The item has no path, attributes or time. Its size is learnt by decoding
  // the streams once (the format does not store it); during an extraction it
  // is given only once known, so that the caller's question does not decode
  // the streams a second time.
  HRESULT STDMETHODCALLTYPE GetProperty(uint32_t index, PROPID propId, PROPVARIANT* value) override {
    if (!value) return E_POINTER;
    PropVariantInit(value);
    if (!stream_ || index != 0) return E_INVALIDARG;
    switch (propId) {
      case kpidIsDir:
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_FALSE;
        return S_OK;
      case kpidSize:
        if (!sizeKnown_ && !extracting_) LearnSize();
        if (sizeKnown_) {
          value->vt = VT_UI8;
          value->uhVal.QuadPart = size_;
        }
        return S_OK;
      default:
        return S_OK;
    }
  }

  // Progress counts the packed bytes read, of the file's size: the unpacked
  // size is not known beforehand.
  HRESULT STDMETHODCALLTYPE Extract(const uint32_t* indices, uint32_t count, int32_t testMode,
                                    IArchiveExtractCallback* callback) override {
    if (!stream_ || !callback) return E_FAIL;
    const bool all = indices == nullptr && count == kExtractAllItems;
    if (!all && !indices && count != 0) return E_INVALIDARG;
    for (uint32_t k = 0; !all && k < count; ++k) {
      if (indices[k] != 0) return E_INVALIDARG;
    }
    HRESULT hr = callback->SetTotal(packSize_);
    if (hr != S_OK) return hr;
    const uint32_t items = all ? 1 : count;
    for (uint32_t k = 0; k < items; ++k) {
      extracting_ = true;
      hr = ExtractItem(testMode != 0, callback);
      extracting_ = false;
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

 private:
  // Reads until *size bytes are in or the stream ends; *size gets the count.
  static bool ReadFull(InStreamSource* source, uint8_t* buffer, size_t* size) {
    size_t have = 0;
    while (have < *size) {
      size_t got = *size - have;
      if (!source->Read(buffer + have, &got)) return false;
      if (got == 0) break;
      have += got;
    }
    *size = have;
    return true;
  }

  // Decodes the streams from their start; progress (may be null) hears the
  // packed bytes read after each read and can stop the decoding with its
  // result, which *stopped gets.
  DecodeResult DecodeStreams(const DecodeSink& sink, IProgress* progress, HRESULT* stopped) {
    *stopped = S_OK;
    int64_t position = static_cast<int64_t>(start_);
    InStreamSource source(stream_.get());
    if (!source.Seek(&position, 0)) return DecodeResult::kDataError;
    uint64_t read = 0;
    return DecodeBzip2(
        [&](uint8_t* buffer, size_t* size) {
          if (!source.Read(buffer, size)) return false;
          read += *size;
          if (progress) *stopped = progress->SetCompleted(&read);
          return *stopped == S_OK;
        },
        sink);
  }

  void LearnSize() {
    uint64_t counted = 0;
    HRESULT stopped = S_OK;
    const DecodeResult result = DecodeStreams(
        [&](const uint8_t*, size_t size) {
          counted += size;
          return true;
        },
        nullptr, &stopped);
    if (result != DecodeResult::kOk) return;
    size_ = counted;
    sizeKnown_ = true;
  }

  HRESULT ExtractItem(bool test, IArchiveExtractCallback* callback) {
    int32_t askMode = test ? kAskTest : kAskExtract;
    zr::Ref<ISequentialOutStream> out;
    HRESULT hr = callback->GetStream(0, out.Out(), askMode);
    if (hr != S_OK) return hr;
    if (!out && askMode == kAskExtract) askMode = kAskSkip;
    hr = callback->PrepareOperation(askMode);
    if (hr != S_OK) return hr;
    int32_t result = kOpResultOk;
    if (askMode != kAskSkip) {
      uint64_t decoded = 0;
      HRESULT written = S_OK;
      HRESULT stopped = S_OK;
      const DecodeResult outcome = DecodeStreams(
          [&](const uint8_t* data, size_t size) {
            decoded += size;
            if (out) written = WriteAll(out.get(), data, size);
            return written == S_OK;
          },
          callback, &stopped);
      // The caller's own failure (a write, or a stop in its progress) ends
      // the extraction with its result, as in the 7z handler.
      if (outcome == DecodeResult::kStopped) return written;
      if (stopped != S_OK) return stopped;
      if (outcome == DecodeResult::kNoMemory) return E_OUTOFMEMORY;  // not the data's fault
      if (outcome == DecodeResult::kOk) {
        size_ = decoded;
        sizeKnown_ = true;
      }
      result = OperationResultOf(outcome);
    }
    out.Reset();
    hr = callback->SetCompleted(&packSize_);
    if (hr != S_OK) return hr;
    return callback->SetOperationResult(result);
  }

  zr::Ref<IInStream> stream_;  // while open
  uint64_t start_ = 0;         // the stream's position when opened
  uint64_t packSize_ = 0;      // bytes from there to the end
  bool sizeKnown_ = false;
  uint64_t size_ = 0;
  bool extracting_ = false;
};

}  // namespace

IInArchive* NewBzip2Handler() { return new (std::nothrow) Bzip2Handler(); }
