// String resources: the first byte picks the width and the form (0 narrow
// packed, 1 wide packed, 2 narrow text, 3 wide text); the rest is the file.
#include <cstdint>

#include "gamedb/str_res.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const gamedb::ByteSpan file(data + 1, size - 1);
  gamedb::CStrResTable narrow;
  gamedb::CUStrResTable wide;
  switch (data[0] & 3) {
    case 0: narrow.ParseDat("f", file); break;
    case 1: wide.ParseDat("f", file); break;
    case 2: narrow.ParseIni("f", file); break;
    default: wide.ParseIni("f", file); break;
  }
  for (uint32_t id : {0u, 1u, 5u, 12u, 10426u}) {
    const char* n = narrow.Get(id);
    while (*n) ++n;
    const char16_t* w = wide.Get(id);
    while (*w) ++w;
  }
  return 0;
}
