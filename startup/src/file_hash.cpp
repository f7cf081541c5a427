#include "startup/file_hash.h"

#include <windows.h>

#include <memory>

#include "startup/scoped_win.h"
#include "startup/super_fast_hash.h"

namespace {

// Read in larger pieces than the hash's blocks: fewer calls, same result.
constexpr DWORD kReadChunkBytes = 16 * kHashBlockBytes;
static_assert(kReadChunkBytes % kHashBlockBytes == 0, "chunks hold whole blocks");

}  // namespace

uint32_t HashFile(const char* path) {
  if (path == nullptr) return 0;
  ScopedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return 0;

  uint32_t h = static_cast<uint32_t>(size.QuadPart);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadChunkBytes]);
  if (!buffer) return 0;
  int64_t left = size.QuadPart;
  while (left > 0) {
    const DWORD want = left < kReadChunkBytes ? static_cast<DWORD>(left) : kReadChunkBytes;
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.get(), want, &got, nullptr) || got != want) return 0;
    for (DWORD offset = 0; offset < got; offset += kHashBlockBytes) {
      const DWORD piece = got - offset < kHashBlockBytes ? got - offset : kHashBlockBytes;
      h = SuperFastHash(buffer.get() + offset, static_cast<int32_t>(piece), h);
    }
    left -= got;
  }
  return h;
}
