// The ini readers: the first byte picks CMyIni with the language fonts (0 and
// 3), the immediate lists (1) or the mesh detail levels (2).
#include <cstdint>
#include <cstring>

#include "gamedb/my_ini.h"

namespace {
void Font(void*, const char* style, const char* font, unsigned, unsigned) {
  (void)strlen(style);
  (void)strlen(font);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const gamedb::ByteSpan file(data + 1, size - 1);
  switch (data[0] & 3) {
    case 1: {
      gamedb::ImmediateLists lists;
      gamedb::ParseImmediateLists(file, lists);
      break;
    }
    case 2: {
      gamedb::MeshLodTable table;
      gamedb::ParseMeshLod(file, table);
      break;
    }
    default: {
      gamedb::CMyIni ini(true);
      ini.LoadBytes("f", file);
      gamedb::LoadLanguageFonts(ini, Font, nullptr);
      for (ini.FirstSection(); const char* section = ini.GetSectionName(); ini.NextSection()) {
        ini.GetString(section, "Count");
      }
      break;
    }
  }
  return 0;
}
