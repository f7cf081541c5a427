// Splits an LZMA2 stream at its dictionary resets: each piece decodes on its
// own, so a large solid block can be decoded on several threads. Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Lzma2Segment {
  size_t packOffset;    // first byte of the piece's first chunk
  size_t packSize;      // bytes up to the next piece (or the end marker)
  size_t unpackOffset;  // where its output starts in the block
  size_t unpackSize;
  // Compressed bytes of its LZMA chunks (stored chunks are copied, nearly
  // free): what decoding the piece costs, so the costly pieces go first.
  size_t lzmaPackSize;
};

// Walks the chunk headers of stream (size bytes) without decoding. False when
// a header is malformed or runs past the end, the first chunk does not reset
// the dictionary, the stream lacks its end marker or has bytes after it, or
// the unpacked sizes do not add up to unpackTotal.
// A dictionary reset starts a new piece only once the current piece holds at
// least minPieceUnpack bytes (smaller ones run on into the next): a stream of
// tiny reset chunks then gives few pieces, so the list stays small.
bool SplitLzma2Stream(const uint8_t* stream, size_t size, uint64_t unpackTotal, std::vector<Lzma2Segment>* out,
                      uint64_t minPieceUnpack = 0);

// Where the walk reads the chunk headers of a stream that is not in memory.
class ILzma2HeaderSource {
 public:
  // Points at count bytes at offset pos of the stream (count is at most
  // kLzma2MaxChunkHeader and never runs past the stream's end), valid until the
  // next call; nullptr when they cannot be read. The offsets asked only grow.
  virtual const uint8_t* Bytes(size_t pos, size_t count) = 0;

 protected:
  ~ILzma2HeaderSource() = default;
};

// The longest chunk header: an LZMA chunk with new properties.
constexpr size_t kLzma2MaxChunkHeader = 6;

// The same walk, reading the headers through source: the chunks' data is
// skipped, never read.
bool SplitLzma2Stream(ILzma2HeaderSource* source, size_t size, uint64_t unpackTotal, std::vector<Lzma2Segment>* out,
                      uint64_t minPieceUnpack = 0);
