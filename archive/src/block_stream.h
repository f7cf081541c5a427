// Decodes one solid block of a 7z archive from its first byte to its last
// with bounded memory: each coder decodes into a window of its own (an LZMA
// dictionary, a PPMd model, a few fixed buffers) and hands its bytes on as
// they come, so nothing holds the whole block. Every coder layout the SDK's
// whole-block decoder takes is taken here too (copy, LZMA, LZMA2, PPMd, and
// BZip2, alone, behind a branch filter or Delta, or as BCJ2's four streams).
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/sevenzip_archive.h"

extern "C" {
#include "7z.h"
}

namespace archive {

// Fixed buffers a block stream holds besides its coders' windows: each
// packed stream's read buffer and each filter's buffer.
constexpr size_t kStreamBufferBytes = size_t{256} << 10;

class BlockStage;

class BlockStream {
 public:
  ~BlockStream();
  BlockStream(const BlockStream&) = delete;
  BlockStream& operator=(const BlockStream&) = delete;

  // Readies block folderIndex of db for decoding from its start, reading the
  // archive through look (positioned by the stream before each read, so it
  // may be used elsewhere between calls). db and look must outlive the
  // stream. kUnsupportedMethod for a layout or method it lacks, kNoMemory
  // when its windows are not there.
  static DecodeResult Open(const CSzArEx& db, UInt32 folderIndex, ILookInStreamPtr look,
                           std::unique_ptr<BlockStream>* stream);

  // Decodes the next bytes into into (at most room): *got is 0 only at the
  // block's end, which is given once every coder ended soundly and the
  // block's CRC (when it has one) passed. After any result but kOk the
  // stream gives nothing more.
  DecodeResult Next(uint8_t* into, size_t room, size_t* got);

  UInt32 folderIndex() const { return folderIndex_; }
  // Output bytes given so far.
  uint64_t position() const { return position_; }
  uint64_t size() const { return size_; }
  // Whether the block has a CRC of its own, checked at its end.
  bool hasCrc() const { return hasCrc_; }

 private:
  BlockStream(UInt32 folderIndex, uint64_t size, bool hasCrc, UInt32 crc, std::unique_ptr<BlockStage> top);

  const UInt32 folderIndex_;
  const uint64_t size_;
  const bool hasCrc_;
  const UInt32 expectedCrc_;
  std::unique_ptr<BlockStage> top_;
  uint64_t position_ = 0;
  UInt32 crc_;
  bool failed_ = false;
};

}  // namespace archive
