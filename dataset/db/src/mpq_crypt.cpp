#include "gamedb/mpq_crypt.h"

namespace gamedb {

namespace {

// Worked out by the compiler: no code runs for it at load or first use (the
// runtime's guard of a function-local static would keep a record of the
// thread that made it, which a library's unload leaves behind).
struct CryptTableHolder {
  uint32_t table[kCryptTableSize] = {};
  constexpr CryptTableHolder() {
    uint32_t seed = 0x00100001;
    for (unsigned i1 = 0; i1 < 0x100; ++i1) {
      for (unsigned k = 0, i2 = i1; k < 5; ++k, i2 += 0x100) {
        seed = (seed * 125 + 3) % 0x2AAAAB;
        const uint32_t high = (seed & 0xFFFF) << 16;
        seed = (seed * 125 + 3) % 0x2AAAAB;
        const uint32_t low = seed & 0xFFFF;
        table[i2] = high | low;
      }
    }
  }
};

constexpr CryptTableHolder kHolder;

const CryptTableHolder& Holder() { return kHolder; }

}  // namespace

void PrepareCryptTable() { (void)Holder(); }

const uint32_t* CryptTable() { return Holder().table; }

uint32_t HashString(const char* text, unsigned tableOffset) {
  const uint32_t* table = CryptTable();
  uint32_t seed1 = 0x7FED7FED;
  uint32_t seed2 = 0xEEEEEEEE;
  if (!text) return seed1;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    unsigned ch = *p;  // bytes index the table unsigned
    if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
    const uint32_t value = table[(tableOffset + ch) % kCryptTableSize];
    seed1 = value ^ (seed1 + seed2);
    seed2 = ch + seed1 + seed2 + (seed2 << 5) + 3;
  }
  return seed1;
}

void DecryptBlock(uint32_t* words, int count, uint32_t key) {
  const uint32_t* table = CryptTable();
  uint32_t seed = 0xEEEEEEEE;
  for (int i = 0; i < count; ++i) {
    seed += table[0x400 + (key & 0xFF)];
    const uint32_t plain = words[i] ^ (key + seed);
    key = ((~key << 21) + 0x11111111) | (key >> 11);
    seed = plain + seed + (seed << 5) + 3;
    words[i] = plain;
  }
}

}  // namespace gamedb
