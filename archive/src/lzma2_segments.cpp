/*
 * Walks only the chunk headers of an LZMA2 stream and splits it into pieces that each start at a
 * chunk resetting the dictionary, so each piece can be decoded on its own. Headers come through
 * ILzma2HeaderSource, either straight from memory or read on demand. At each chunk's start the
 * walk asks for at most kLzma2MaxChunkHeader bytes, then skips the chunk's data.
 */
#include "archive/lzma2_segments.h"

#include <algorithm>

namespace {

size_t BigEndian16(const uint8_t* p) { return (static_cast<size_t>(p[0]) << 8) | p[1]; }

class MemoryHeaders : public ILzma2HeaderSource {
 public:
  explicit MemoryHeaders(const uint8_t* stream) : stream_(stream) {}
  // The count is ignored because the whole stream is already in memory.
  const uint8_t* Bytes(size_t pos, size_t) override { return stream_ + pos; }

 private:
  const uint8_t* stream_;
};

}  // namespace

bool SplitLzma2Stream(const uint8_t* stream, size_t size, uint64_t unpackTotal, std::vector<Lzma2Segment>* out,
                      uint64_t minPieceUnpack) {
  MemoryHeaders headers(stream);
  return SplitLzma2Stream(&headers, size, unpackTotal, out, minPieceUnpack);
}

bool SplitLzma2Stream(ILzma2HeaderSource* source, size_t size, uint64_t unpackTotal, std::vector<Lzma2Segment>* out,
                      uint64_t minPieceUnpack) {
  out->clear();
  size_t pos = 0;
  uint64_t unpacked = 0;
  while (pos < size) {
    const uint8_t* at = source->Bytes(pos, std::min(kLzma2MaxChunkHeader, size - pos));
    if (!at) return false;
    const uint8_t control = at[0];
    if (control == 0x00) {  // end marker: must be the last byte
      // The end marker closes the last piece, whose packed size stops just before the marker byte.
      if (pos + 1 != size || out->empty() || unpacked != unpackTotal) return false;
      out->back().packSize = pos - out->back().packOffset;
      return true;
    }
    size_t header = 0;
    size_t unpack = 0;
    size_t pack = 0;
    bool dictionaryReset = false;
    if (control == 0x01 || control == 0x02) {  // stored chunk
      if (size - pos < 3) return false;
      header = 3;
      unpack = BigEndian16(at + 1) + 1;
      pack = unpack;
      dictionaryReset = control == 0x01;
    } else if (control >= 0x80) {  // LZMA chunk
      if (size - pos < 5) return false;
      const unsigned mode = (control >> 5) & 3;
      header = mode >= 2 ? 6 : 5;  // a properties byte follows a state reset with new properties
      // Example: control 0x85 followed by 0x12 0x34 gives unpack (5 << 16) + 0x1234 + 1 = 332341.
      unpack = (static_cast<size_t>(control & 0x1F) << 16) + BigEndian16(at + 1) + 1;
      pack = BigEndian16(at + 3) + 1;
      dictionaryReset = mode == 3;
    } else {
      return false;
    }
    if (size - pos < header || size - pos - header < pack) return false;
    // A reset opens a new piece only once the current piece holds minPieceUnpack, so small pieces
    // run on. The first chunk must reset the dictionary, or the stream is refused.
    if (dictionaryReset && (out->empty() || out->back().unpackSize >= minPieceUnpack)) {
      if (!out->empty()) out->back().packSize = pos - out->back().packOffset;
      out->push_back({pos, 0, static_cast<size_t>(unpacked), 0, 0});
    } else if (out->empty()) {
      return false;
    }
    out->back().unpackSize += unpack;
    if (control >= 0x80) out->back().lzmaPackSize += pack;
    unpacked += unpack;
    if (unpacked > unpackTotal) return false;
    pos += header + pack;
  }
  return false;  // no end marker
}
