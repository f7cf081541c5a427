#include "block_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "archive/kept_blocks.h"

namespace archive {
namespace {

// Each block starts with its capacity; the caller's bytes follow, aligned as
// malloc aligns.
constexpr size_t kHeaderBytes = 64;
static_assert(kHeaderBytes % alignof(std::max_align_t) == 0, "the caller's bytes keep malloc's alignment");

struct KeptBlock {
  void* start;
  size_t capacity;
};

class BlockPool {
 public:
  void* Take(size_t size) {
    if (size < kMinKeptBlockBytes) return nullptr;
    std::lock_guard<std::mutex> held(lock_);
    // The smallest kept block the request fits, when it is not over half again
    // as large: a far larger block would hold memory the request does not need.
    size_t best = kept_.size();
    for (size_t i = 0; i < kept_.size(); ++i) {
      const size_t capacity = kept_[i].capacity;
      if (capacity >= size && capacity - size <= size / 2 &&
          (best == kept_.size() || capacity < kept_[best].capacity)) {
        best = i;
      }
    }
    if (best == kept_.size()) return nullptr;
    void* start = kept_[best].start;
    keptBytes_ -= kept_[best].capacity;
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(best));
    return start;
  }

  // True when the block was kept.
  bool Keep(void* start, size_t capacity) {
    if (capacity < kMinKeptBlockBytes) return false;
    std::lock_guard<std::mutex> held(lock_);
    if (scopes_ == 0 || capacity > kMaxKeptBlockBytes - keptBytes_) return false;
    kept_.push_back({start, capacity});
    keptBytes_ += capacity;
    return true;
  }

  void OpenScope() {
    std::lock_guard<std::mutex> held(lock_);
    ++scopes_;
  }

  void CloseScope() {
    {
      std::lock_guard<std::mutex> held(lock_);
      if (--scopes_ > 0) return;
    }
    FreeKept();
  }

  // Frees every kept block, scope or not; true when there was one.
  bool FreeKept() {
    std::vector<KeptBlock> freed;
    {
      std::lock_guard<std::mutex> held(lock_);
      freed.swap(kept_);
      keptBytes_ = 0;
    }
    for (const KeptBlock& block : freed) std::free(block.start);
    return !freed.empty();
  }

  size_t KeptBytes() {
    std::lock_guard<std::mutex> held(lock_);
    return keptBytes_;
  }

 private:
  std::mutex lock_;
  std::vector<KeptBlock> kept_;
  size_t keptBytes_ = 0;
  int scopes_ = 0;
};

// Made on first use, so it outlives every static KeepFreedBlocks.
BlockPool& Pool() {
  static BlockPool pool;
  return pool;
}

std::atomic<size_t> g_blockLimit{SIZE_MAX};

void* SdkAlloc(ISzAllocPtr, size_t size) { return AllocBlock(size); }
void SdkFree(ISzAllocPtr, void* block) { FreeBlock(block); }

}  // namespace

void* AllocBlock(size_t size) {
  if (size == 0 || size > SIZE_MAX - kHeaderBytes || size > g_blockLimit.load()) return nullptr;
  void* start = Pool().Take(size);
  if (!start) {
    start = std::malloc(size + kHeaderBytes);
    // Kept blocks that fit no request must not make one fail (a 32-bit
    // process runs out of address space first): they go, and it is tried again.
    if (!start && Pool().FreeKept()) start = std::malloc(size + kHeaderBytes);
    if (!start) return nullptr;
    *static_cast<size_t*>(start) = size;
  }
  return static_cast<char*>(start) + kHeaderBytes;
}

void FreeBlock(void* block) {
  if (!block) return;
  void* start = static_cast<char*>(block) - kHeaderBytes;
  if (!Pool().Keep(start, *static_cast<size_t*>(start))) std::free(start);
}

const ISzAlloc kBlockAlloc = {SdkAlloc, SdkFree};

KeepFreedBlocks::KeepFreedBlocks() { Pool().OpenScope(); }
KeepFreedBlocks::~KeepFreedBlocks() { Pool().CloseScope(); }

size_t KeptBlockBytes() { return Pool().KeptBytes(); }

void SetBlockLimitForTest(size_t maxBytes) { g_blockLimit.store(maxBytes); }

}  // namespace archive
