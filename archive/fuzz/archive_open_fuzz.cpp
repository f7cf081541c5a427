// Opens arbitrary bytes as a 7z database, runs every file item's name through
// the same check the extraction uses, and decodes the items of small blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/lzma2_segments.h"
#include "archive/sevenzip_archive.h"
#include "base/names.h"

namespace {

// Keeps each run fast and small: a small item of a solid block is decoded with
// its whole block, so the block's size is what counts.
constexpr uint64_t kMaxDecodedBlockBytes = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The LZMA2 chunk walk of the parallel decoder, on the raw bytes.
  std::vector<Lzma2Segment> segments;
  SplitLzma2Stream(data, size, size ? data[0] * 65536u : 0, &segments);

  SevenZipArchive archive;
  if (!archive.OpenMemory(data, size)) return 0;
  for (uint32_t i = 0; i < archive.ItemCount(); ++i) {
    const std::u16string name = archive.ItemName(i);
    if (archive.IsDirectory(i)) continue;
    if (!base::IsSafeRelativePath(std::u16string_view(name))) continue;
    if (archive.BlockUnpackSize(i) > kMaxDecodedBlockBytes) continue;
    if (i % 2) {
      // The streamed form: the runs together never exceed the item. Every
      // other one decodes its block through the bounded stream.
      SetWholeBlockLimitForTest(i % 4 == 1 ? 0 : kWholeBlockBytes);
      uint64_t handed = 0;
      archive.DecodeToSink(i, [&](const uint8_t* bytes, size_t length) {
        handed += length;
        if (handed > archive.ItemSize(i)) std::abort();
        volatile uint8_t sink = length ? bytes[0] ^ bytes[length - 1] : 0;
        (void)sink;
        return true;
      });
      continue;
    }
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (archive.Extract(i, &bytes, &length) && length) {
      volatile uint8_t sink = bytes[0] ^ bytes[length - 1];
      (void)sink;
    }
  }
  return 0;
}
