#include "encrypted_header.h"

extern "C" {
#include "7z.h"
}

namespace archive {

namespace {

// The property ids of a 7z database the walk meets.
constexpr uint64_t kIdEnd = 0x00;
constexpr uint64_t kIdPackInfo = 0x06;
constexpr uint64_t kIdUnpackInfo = 0x07;
constexpr uint64_t kIdSize = 0x09;
constexpr uint64_t kIdCrc = 0x0A;
constexpr uint64_t kIdFolder = 0x0B;
constexpr uint64_t kIdEncodedHeader = 0x17;
constexpr uint64_t kMethodAes = 0x06F10701;
// An encoded header's streams hold one block; a count past this is malformed.
constexpr uint64_t kMaxHeaderPackStreams = 64;

// The database's bytes, read from the front without passing their end.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Byte(uint8_t* value) {
    if (size_ == 0) return false;
    *value = *data_++;
    --size_;
    return true;
  }

  // A number in the 7z form: the high bits of the first byte say how many
  // bytes follow (little endian); the bits left of it are the top part.
  bool Number(uint64_t* value) {
    uint8_t first = 0;
    if (!Byte(&first)) return false;
    uint64_t result = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        result |= static_cast<uint64_t>(first & (mask - 1)) << (8 * i);
        *value = result;
        return true;
      }
      uint8_t next = 0;
      if (!Byte(&next)) return false;
      result |= static_cast<uint64_t>(next) << (8 * i);
      mask >>= 1;
    }
    *value = result;
    return true;
  }

  bool Skip(uint64_t count) {
    if (count > size_) return false;
    data_ += count;
    size_ -= static_cast<size_t>(count);
    return true;
  }

  // A property's data, led by its size.
  bool SkipSized() {
    uint64_t size = 0;
    return Number(&size) && Skip(size);
  }

  // Digests of count streams: a byte saying whether all are given, else a
  // bit vector of those given, then four bytes each.
  bool SkipDigests(uint64_t count) {
    uint8_t allGiven = 0;
    if (!Byte(&allGiven)) return false;
    uint64_t given = count;
    if (allGiven == 0) {
      if ((count + 7) / 8 > size_) return false;
      given = 0;
      for (uint64_t i = 0; i < count; ++i) {
        if (data_[i / 8] & (0x80 >> (i % 8))) ++given;
      }
      Skip((count + 7) / 8);
    }
    return Skip(given * 4);
  }

  CSzData Rest() const {
    CSzData rest;
    rest.Data = data_;
    rest.Size = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// The pack info of the header's streams: where they lie, their sizes and
// digests, up to its end.
bool SkipPackInfo(Reader* reader) {
  uint64_t packPosition = 0;
  uint64_t streams = 0;
  if (!reader->Number(&packPosition) || !reader->Number(&streams) || streams > kMaxHeaderPackStreams) return false;
  for (;;) {
    uint64_t id = 0;
    if (!reader->Number(&id)) return false;
    if (id == kIdEnd) return true;
    if (id == kIdSize) {
      for (uint64_t i = 0; i < streams; ++i) {
        uint64_t size = 0;
        if (!reader->Number(&size)) return false;
      }
    } else if (id == kIdCrc) {
      if (!reader->SkipDigests(streams)) return false;
    } else if (!reader->SkipSized()) {
      return false;
    }
  }
}

}  // namespace

bool IsEncryptedHeader(const uint8_t* header, size_t size) {
  if (header == nullptr) return false;
  Reader reader(header, size);
  uint64_t id = 0;
  if (!reader.Number(&id) || id != kIdEncodedHeader || !reader.Number(&id)) return false;
  if (id == kIdPackInfo) {
    if (!SkipPackInfo(&reader) || !reader.Number(&id)) return false;
  }
  if (id != kIdUnpackInfo) return false;
  // Other properties may come before the blocks' list, each with its size.
  for (;;) {
    if (!reader.Number(&id)) return false;
    if (id == kIdFolder) break;
    if (id == kIdEnd || !reader.SkipSized()) return false;
  }
  uint64_t blocks = 0;
  uint8_t external = 0;
  if (!reader.Number(&blocks) || blocks != 1 || !reader.Byte(&external) || external != 0) return false;
  CSzData rest = reader.Rest();
  CSzFolder block;
  if (SzGetNextFolderItem(&block, &rest) != SZ_OK) return false;
  for (UInt32 c = 0; c < block.NumCoders; ++c) {
    if (block.Coders[c].MethodID == kMethodAes) return true;
  }
  return false;
}

}  // namespace archive
