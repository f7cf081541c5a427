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
