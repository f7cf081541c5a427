#include "startup/super_fast_hash.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the 4-byte load below reads two little-endian words");

namespace {

// Two bytes, little-endian.
inline uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
}

// A byte sign-extended to 32 bits.
inline uint32_t SignedByte(uint8_t b) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(b)));
}

}  // namespace

uint32_t SuperFastHash(const uint8_t* data, int32_t length, uint32_t seed) {
  if (length <= 0 || data == nullptr) return 0;
  uint32_t h = seed;
  const int32_t rest = length & 3;
  for (int32_t groups = length >> 2; groups > 0; --groups) {
    // One 4-byte load; the two words are its halves (little-endian targets only).
    uint32_t four;
    std::memcpy(&four, data, sizeof four);
    h += four & 0xFFFFu;
    const uint32_t t = ((four >> 16) << 11) ^ h;
    h = (h << 16) ^ t;
    h += h >> 11;
    data += 4;
  }
  switch (rest) {
    case 3:
      h += Word(data);
      h ^= h << 16;
      h ^= SignedByte(data[2]) << 18;
      h += h >> 11;
      break;
    case 2:
      h += Word(data);
      h ^= h << 11;
      h += h >> 17;
      break;
    case 1:
      h += SignedByte(data[0]);
      h ^= h << 10;
      h += h >> 1;
      break;
    default:
      break;
  }
  h ^= h << 3;
  h += h >> 5;
  h ^= h << 4;
  h += h >> 17;
  h ^= h << 25;
  h += h >> 6;
  return h;
}
