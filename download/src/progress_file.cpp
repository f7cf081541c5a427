// The list download's progress file (".hv$"): six little-endian signed 64-bit
// slots in 48 bytes. Slot 0 holds the file's expected size, slots 1 and 2 the
// bytes done of parts 0 and 1, slot 3 a one-part file's mark of unconfirmed
// bytes (job.h), slots 4 and 5 are reserved.
//
// Both functions read (and SetDownloadSize rewrites) the whole 48 bytes at
// offset 0. The two part threads of one file share its progress file: callers
// hold the file record's progressLock around every call so that the
// read-modify-write cycles never interleave.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "base/handles.h"
#include "download/trace.h"
#include "job.h"

namespace down {

namespace {

bool ValidArguments(HANDLE file, int slot) {
  return file != INVALID_HANDLE_VALUE && file != nullptr && slot >= 0 && slot < kProgressSlots;
}

// Reads up to 48 bytes at offset 0 into bytes (already zeroed). The handle may
// be opened for synchronous or overlapped use: the read is positioned either way.
bool ReadSlots(HANDLE file, unsigned char (&bytes)[kProgressFileSize]) {
  base::ScopedEvent event;
  if (!event.get()) return false;
  OVERLAPPED at{};
  at.hEvent = event.get();
  DWORD got = 0;
  if (!ReadFile(file, bytes, kProgressFileSize, &got, &at)) {
    DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      if (GetOverlappedResult(file, &at, &got, TRUE)) return true;
      error = GetLastError();
    }
    return error == ERROR_HANDLE_EOF;  // an empty or short file reads as zeros
  }
  return true;
}

bool WriteSlots(HANDLE file, const unsigned char (&bytes)[kProgressFileSize]) {
  base::ScopedEvent event;
  if (!event.get()) return false;
  OVERLAPPED at{};
  at.hEvent = event.get();
  DWORD written = 0;
  if (!WriteFile(file, bytes, kProgressFileSize, &written, &at)) {
    if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(file, &at, &written, TRUE)) return false;
  }
  return written == kProgressFileSize;
}

int64_t DecodeSlot(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return static_cast<int64_t>(value);
}

void EncodeSlot(int64_t value, unsigned char* p) {
  uint64_t bits = static_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i, bits >>= 8) p[i] = static_cast<unsigned char>(bits & 0xff);
}

}  // namespace

bool GetDownloadSize(HANDLE progressFile, int slot, int64_t* out) {
  if (!out || !ValidArguments(progressFile, slot)) return false;
  unsigned char bytes[kProgressFileSize];
  std::memset(bytes, 0, sizeof bytes);
  if (!ReadSlots(progressFile, bytes)) {
    DownloadLog("GetDownloadSize open file fail.");
    return false;
  }
  *out = DecodeSlot(bytes + slot * 8);
  return true;
}

bool SetDownloadSize(HANDLE progressFile, int slot, int64_t value) {
  if (!ValidArguments(progressFile, slot)) return false;
  unsigned char bytes[kProgressFileSize];
  std::memset(bytes, 0, sizeof bytes);
  if (!ReadSlots(progressFile, bytes)) {
    DownloadLog("GetDownloadSize open file fail.");
    return false;
  }
  EncodeSlot(value, bytes + slot * 8);
  return WriteSlots(progressFile, bytes);
}

}  // namespace down
