#include "startup/file_hash.h"

#include <windows.h>

#include <memory>
#include <system_error>
#include <thread>

#include "base/handles.h"
#include "startup/super_fast_hash.h"

namespace {

// Read in larger pieces than the hash's blocks: fewer calls, same result.
constexpr DWORD kReadChunkBytes = 16 * kHashBlockBytes;
static_assert(kReadChunkBytes % kHashBlockBytes == 0, "chunks hold whole blocks");
// From this size on, a reader thread fills chunks while this thread hashes.
constexpr int64_t kPipelineMinBytes = int64_t{8} << 20;
constexpr int kPipelineChunks = 4;

std::thread StartStdThread(std::function<void()> reader) { return std::thread(std::move(reader)); }

HashReaderStart g_readerStart = StartStdThread;

// The ring's lock and wake-up: a slim lock and a condition variable of
// Windows itself. The hand-over between reader and hasher is on the hot path:
// std::condition_variable (winpthreads) took about 2 ms per hand-over under
// wine against about 0.05 ms for these, and a reader woken that late leaves
// the hasher idle.
class RingLock {
 public:
  class Hold {
   public:
    explicit Hold(RingLock* ring) : ring_(ring) { AcquireSRWLockExclusive(&ring_->lock_); }
    ~Hold() { ReleaseSRWLockExclusive(&ring_->lock_); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Waits until ready() holds. Precondition: this hold is the caller's.
    template <typename Ready>
    void WaitUntil(Ready ready) {
      while (!ready()) SleepConditionVariableSRW(&ring_->changed_, &ring_->lock_, INFINITE, 0);
    }

   private:
    RingLock* ring_;
  };
  void WakeAll() { WakeAllConditionVariable(&changed_); }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
};

uint32_t HashChunk(const uint8_t* data, DWORD length, uint32_t h) {
  for (DWORD offset = 0; offset < length; offset += kHashBlockBytes) {
    const DWORD piece = length - offset < kHashBlockBytes ? length - offset : kHashBlockBytes;
    h = SuperFastHash(data + offset, static_cast<int32_t>(piece), h);
  }
  return h;
}

DWORD ChunkLength(int64_t size, int64_t index) {
  const int64_t left = size - index * kReadChunkBytes;
  return left < kReadChunkBytes ? static_cast<DWORD>(left) : kReadChunkBytes;
}

// Reads the whole file chunk by chunk and hashes it on this thread.
bool HashSerially(HANDLE file, int64_t size, uint32_t* h) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadChunkBytes]);
  if (!buffer) return false;
  const int64_t chunks = (size + kReadChunkBytes - 1) / kReadChunkBytes;
  for (int64_t i = 0; i < chunks; ++i) {
    const DWORD want = ChunkLength(size, i);
    DWORD got = 0;
    if (!ReadFile(file, buffer.get(), want, &got, nullptr) || got != want) return false;
    *h = HashChunk(buffer.get(), got, *h);
  }
  return true;
}

// The same with reading and hashing overlapped: a reader thread fills a ring
// of kPipelineChunks buffers, this thread hashes them in order. When the
// reader thread cannot start (address space or handles run out), the file is
// read serially instead: nothing has been read yet.
bool HashPipelined(HANDLE file, int64_t size, uint32_t* h) {
  std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[static_cast<size_t>(kReadChunkBytes) * kPipelineChunks]);
  if (!ring) return false;
  const int64_t chunks = (size + kReadChunkBytes - 1) / kReadChunkBytes;
  RingLock lock;
  int64_t filled = 0;    // chunks read (guarded by lock)
  int64_t consumed = 0;  // chunks hashed (guarded by lock)
  bool failed = false;   // a read failed or the hasher gave up (guarded by lock)

  auto readChunks = [&] {
    for (int64_t i = 0; i < chunks; ++i) {
      {
        RingLock::Hold hold(&lock);
        hold.WaitUntil([&] { return failed || i - consumed < kPipelineChunks; });
        if (failed) return;
      }
      const DWORD want = ChunkLength(size, i);
      DWORD got = 0;
      const bool ok = ReadFile(file, ring.get() + (i % kPipelineChunks) * kReadChunkBytes, want, &got, nullptr) &&
                      got == want;
      {
        RingLock::Hold hold(&lock);
        if (!ok) failed = true;
        else filled = i + 1;
      }
      lock.WakeAll();
      if (!ok) return;
    }
  };
  std::thread reader;
  try {
    reader = g_readerStart(readChunks);
  } catch (const std::system_error&) {
    return HashSerially(file, size, h);
  }

  bool ok = true;
  for (int64_t i = 0; i < chunks; ++i) {
    {
      RingLock::Hold hold(&lock);
      hold.WaitUntil([&] { return failed || filled > i; });
      if (filled <= i) {
        ok = false;
        break;
      }
    }
    *h = HashChunk(ring.get() + (i % kPipelineChunks) * kReadChunkBytes, ChunkLength(size, i), *h);
    {
      RingLock::Hold hold(&lock);
      consumed = i + 1;
    }
    lock.WakeAll();
  }
  {
    RingLock::Hold hold(&lock);
    if (!ok) failed = true;
  }
  lock.WakeAll();
  reader.join();
  return ok;
}

}  // namespace

void SetHashReaderStart(HashReaderStart start) { g_readerStart = start ? start : StartStdThread; }

uint32_t HashFile(const char* path) {
  if (path == nullptr) return 0;
  base::OwnedHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return 0;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return 0;

  uint32_t h = static_cast<uint32_t>(size.QuadPart);
  const bool ok = size.QuadPart >= kPipelineMinBytes ? HashPipelined(file.get(), size.QuadPart, &h)
                                                      : HashSerially(file.get(), size.QuadPart, &h);
  return ok ? h : 0;
}
