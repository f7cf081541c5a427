// What the engine's handlers share when they hand decoded bytes to a caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/sevenzip_archive.h"
#include "archive_engine/archive_interfaces.h"

// The operation result a decoding outcome gives (kStopped, which the caller's
// own stream causes, and kNoMemory, which ends the extraction with
// E_OUTOFMEMORY, are not ones: they count as data errors here).
int32_t OperationResultOf(DecodeResult result);

// Hands the bytes to the stream until it took them all; a stream that takes
// nothing without an error would loop for ever, so that is a failure (E_FAIL).
HRESULT WriteAll(ISequentialOutStream* stream, const uint8_t* data, size_t size);
