/*
 * Adapts IInStream's 32-bit Read and Seek to the reader's size_t and int64_t calls, turning any
 * result other than S_OK into false.
 */
#include "in_stream_source.h"

#include <algorithm>

bool InStreamSource::Read(void* buffer, size_t* size) {
  // Larger requests are clamped, so callers must loop for the rest.
  const uint32_t want = static_cast<uint32_t>(std::min<size_t>(*size, 0xFFFFFFFFu));
  uint32_t got = 0;
  if (stream_->Read(buffer, want, &got) != S_OK || got > want) return false;
  *size = got;
  return true;
}

bool InStreamSource::Seek(int64_t* position, int origin) {
  uint64_t now = 0;
  if (stream_->Seek(*position, static_cast<uint32_t>(origin), &now) != S_OK) return false;
  *position = static_cast<int64_t>(now);
  return true;
}
