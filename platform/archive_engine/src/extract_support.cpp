/*
 * Turns decoding outcomes into operation results and pushes a buffer through a caller's stream,
 * whose Write takes a 32-bit count, looping until every byte is taken.
 */
#include "extract_support.h"

#include <algorithm>

int32_t OperationResultOf(DecodeResult result) {
  switch (result) {
    case DecodeResult::kOk: return kOpResultOk;
    case DecodeResult::kUnsupportedMethod: return kOpResultUnsupportedMethod;
    case DecodeResult::kCrcError: return kOpResultCrcError;
    case DecodeResult::kDataError:
    case DecodeResult::kStopped:
    case DecodeResult::kNoMemory: break;
  }
  return kOpResultDataError;
}

HRESULT WriteAll(ISequentialOutStream* stream, const uint8_t* data, size_t size) {
  while (size > 0) {
    // Example: a 5 GiB buffer is written as 4294967295 bytes, then the remaining 1073741825.
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(size, 0xFFFFFFFFu));
    uint32_t took = 0;
    const HRESULT hr = stream->Write(data, want, &took);
    if (hr != S_OK) return hr;
    if (took == 0 || took > want) return E_FAIL;
    data += took;
    size -= took;
  }
  return S_OK;
}
