// The resource id of a file name and the key of an animation record. The
// hash bin files of the resource categories are indexed by these ids, so the
// arithmetic is fixed: bytes enter as signed 8-bit values, unsigned 32-bit
// wrap-around. Platform-free.
#pragma once

#include <cstdint>

namespace dataset {

// h = h * 131 + byte over the name (no change of case), then & 0x7fffffff.
inline uint32_t HashResName(const char* name) {
  uint32_t h = 0;
  if (name) {
    for (const char* p = name; *p; ++p) h = h * 131u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h & 0x7fffffffu;
}

// h = h * 33 + byte over the animation file, then over the animation name.
inline uint32_t AniKey(const char* aniFile, const char* aniName) {
  uint32_t h = 0;
  for (const char* text : {aniFile, aniName}) {
    if (!text) continue;
    for (const char* p = text; *p; ++p) h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h;
}

}  // namespace dataset
