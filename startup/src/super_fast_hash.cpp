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
  // Each group: h += low word; h = (h << 16) ^ ((high word << 11) ^ h);
  // h += h >> 11. The last step of one group and the first of the next are
  // both additions; they are done as "(h + low) + (h >> 11)" so the shift runs
  // beside the first addition (the same sum modulo 2^32, one step shorter).
  int32_t groups = length >> 2;
  if (groups > 0) {
    uint32_t four;  // one 4-byte load; the two words are its halves (little-endian)
    std::memcpy(&four, data, sizeof four);
    const uint32_t sum = h + (four & 0xFFFFu);
    uint32_t mixed = (sum << 16) ^ (((four >> 16) << 11) ^ sum);  // h before "h += h >> 11"
    data += 4;
    for (--groups; groups > 0; --groups) {
      std::memcpy(&four, data, sizeof four);
      uint32_t partial = mixed + (four & 0xFFFFu);
      // The empty statements keep the compiler from regrouping the sum and the
      // XOR back into the longer chains.
      __asm__("" : "+r"(partial));
      const uint32_t next = partial + (mixed >> 11);
      uint32_t highMix = ((four >> 16) << 11) ^ next;
      __asm__("" : "+r"(highMix));
      mixed = (next << 16) ^ highMix;
      data += 4;
    }
    h = mixed + (mixed >> 11);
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
