#include "archive/kept_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "block_memory.h"

namespace {

using archive::AllocBlock;
using archive::FreeBlock;
using archive::KeepFreedBlocks;
using archive::KeptBlockBytes;
using archive::kMaxKeptBlockBytes;
using archive::kMinKeptBlockBytes;

constexpr size_t kMiB = size_t{1} << 20;

TEST(KeptBlocks, WithoutAScopeNothingIsKept) {
  void* block = AllocBlock(4 * kMiB);
  ASSERT_NE(block, nullptr);
  FreeBlock(block);
  EXPECT_EQ(KeptBlockBytes(), 0u);
  FreeBlock(nullptr);
  EXPECT_EQ(AllocBlock(0), nullptr);
}

// Which later requests a kept block of 4 MiB serves.
TEST(KeptBlocks, AKeptBlockServesTheRequestsItFitsClosely) {
  const struct {
    size_t request;
    bool served;
  } kRows[] = {
      {4 * kMiB, true},                 // the same size
      {3 * kMiB, true},                 // a quarter smaller
      {(8 * kMiB + 2) / 3, true},       // two thirds of it, rounded up: just within half again
      {(8 * kMiB + 2) / 3 - 1, false},  // just under two thirds of it
      {4 * kMiB + 1, false},            // does not fit
  };
  for (const auto& row : kRows) {
    KeepFreedBlocks keep;
    void* kept = AllocBlock(4 * kMiB);
    ASSERT_NE(kept, nullptr);
    FreeBlock(kept);
    ASSERT_EQ(KeptBlockBytes(), 4 * kMiB);
    void* next = AllocBlock(row.request);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next == kept, row.served) << row.request;
    EXPECT_EQ(KeptBlockBytes(), row.served ? 0u : 4 * kMiB) << row.request;
    // The block handed out again is whole: its last byte is writable.
    static_cast<char*>(next)[row.request - 1] = 1;
    FreeBlock(next);
  }
  EXPECT_EQ(KeptBlockBytes(), 0u);
}

TEST(KeptBlocks, TheSmallestFittingBlockIsTakenAndSmallBlocksAreNotKept) {
  KeepFreedBlocks keep;
  void* large = AllocBlock(6 * kMiB);
  void* fitting = AllocBlock(5 * kMiB);
  void* small = AllocBlock(kMinKeptBlockBytes - 1);
  ASSERT_TRUE(large && fitting && small);
  FreeBlock(large);
  FreeBlock(fitting);
  FreeBlock(small);
  EXPECT_EQ(KeptBlockBytes(), 11 * kMiB);
  void* again = AllocBlock(5 * kMiB);
  EXPECT_EQ(again, fitting);
  FreeBlock(again);
}

TEST(KeptBlocks, TheLastScopeToEndFreesTheKeptBlocks) {
  {
    KeepFreedBlocks outer;
    {
      KeepFreedBlocks inner;
      FreeBlock(AllocBlock(2 * kMiB));
    }
    EXPECT_EQ(KeptBlockBytes(), 2 * kMiB);  // the outer scope still keeps it
  }
  EXPECT_EQ(KeptBlockBytes(), 0u);
}

TEST(KeptBlocks, KeptBytesStayWithinTheBound) {
  KeepFreedBlocks keep;
  // Two blocks of just over half the bound: the second is freed, not kept.
  // Their pages are never written, so they take address space only.
  const size_t size = kMaxKeptBlockBytes / 2 + kMiB;
  void* first = AllocBlock(size);
  void* second = AllocBlock(size);
  if (!first || !second) {
    FreeBlock(first);
    FreeBlock(second);
    GTEST_SKIP() << "no address space for two blocks of " << size << " bytes";
  }
  FreeBlock(first);
  FreeBlock(second);
  EXPECT_EQ(KeptBlockBytes(), size);
}

TEST(KeptBlocks, ARequestTheSystemRefusesFreesTheKeptBlocks) {
  KeepFreedBlocks keep;
  FreeBlock(AllocBlock(2 * kMiB));
  ASSERT_EQ(KeptBlockBytes(), 2 * kMiB);
  EXPECT_EQ(AllocBlock(SIZE_MAX / 2), nullptr);  // more than the address space
  EXPECT_EQ(KeptBlockBytes(), 0u);
}

}  // namespace
