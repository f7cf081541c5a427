// A read-only view of bytes with bounds-checked little-endian reads.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gamedb {

struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;

  ByteSpan() = default;
  ByteSpan(const void* d, size_t n) : data(static_cast<const uint8_t*>(d)), size(n) {}

  // True when [offset, offset + length) lies inside the span (no overflow).
  bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
  uint32_t U32(size_t offset) const {  // caller checked Has(offset, 4)
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
  }
  uint16_t U16(size_t offset) const { return uint16_t(data[offset] | data[offset + 1] << 8); }
  float F32(size_t offset) const {
    const uint32_t bits = U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

// A four-letter ident as the files store it: four ASCII bytes read as one
// little-endian 32-bit value.
constexpr uint32_t Ident(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

}  // namespace gamedb
