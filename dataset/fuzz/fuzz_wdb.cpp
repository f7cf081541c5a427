// The packed data base: Open over the bytes, then every entry read whole.
#include <cstdint>
#include <vector>

#include "gamedb/game_db_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gamedb::CGameDBPack pack;
  if (!pack.OpenBytes(gamedb::ByteSpan(data, size))) return 0;
  for (const auto& [hash, entry] : pack.Entries()) {
    (void)hash;
    // The reader allocates what the entry says; entries stay inside the input.
    if (entry.dataSize > size) __builtin_trap();
  }
  // Reading by name goes through the hash; the known table names.
  static const char* kNames[] = {"ini/3DObj.dbc", "ini/Material.dbc", "ini/RolePart.dbc", "ini/a.dbc"};
  for (const char* name : kNames) {
    const unsigned n = pack.GetFileSize(name);
    std::vector<uint8_t> buffer(n);
    pack.ReadFile(name, buffer.data(), n);
  }
  return 0;
}
