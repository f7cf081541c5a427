// Paul Hsieh's SuperFastHash, started from a caller's seed instead of from the
// length, so a file can be hashed block by block (HashFile). Platform-free.
#pragma once

#include <cstdint>

// 0 when length <= 0 or data is null.
uint32_t SuperFastHash(const uint8_t* data, int32_t length, uint32_t seed);
