// The allocator of the 7z reader's large blocks: blocks of kMinKeptBlockBytes
// or more that are freed while a KeepFreedBlocks is alive are kept (up to
// kMaxKeptBlockBytes in all) and handed out again for a later request they
// fit (see archive/kept_blocks.h). Any thread may allocate and free.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include "7zTypes.h"
}

namespace archive {

constexpr size_t kMinKeptBlockBytes = size_t{1} << 20;
// All blocks kept at one time: a series of archives keeps about one archive's
// working set; the bound guards the 32-bit address space.
constexpr size_t kMaxKeptBlockBytes = sizeof(void*) == 4 ? size_t{256} << 20 : size_t{1} << 30;

// Null when size is 0 or the memory is not there.
void* AllocBlock(size_t size);
// Null is ignored.
void FreeBlock(void* block);

// The LZMA SDK's allocator form of the two.
extern const ISzAlloc kBlockAlloc;

}  // namespace archive
