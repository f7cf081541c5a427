// Every table parser of the data base, chosen by the file's ident (the first
// four bytes), on one GameDB so records can refer to materials.
#include <cstdint>
#include <cstring>

#include "gamedb/game_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using gamedb::Ident;
  gamedb::CGameDBPack pack;
  gamedb::GameDB db(pack);
  const gamedb::ByteSpan bytes(data, size);
  const uint32_t ident = bytes.Has(0, 4) ? bytes.U32(0) : 0;
  // Materials first, from a fixed table, so part records point at some.
  static const uint8_t kMaterials[8 + 52] = {'M', 'A', 'T', 'R', 1, 0, 0, 0};
  db.ParseMaterials("m", gamedb::ByteSpan(kMaterials, sizeof kMaterials));
  if (ident == Ident("RSDB")) {
    db.ParseIdTextTable("f", bytes, false, db.sounds);
    db.ParseIdTextTable("f", bytes, true, db.scenes);
  } else if (ident == Ident("SIMO")) {
    db.ParseSimpleObjects("f", bytes);
  } else if (ident == Ident("SIMX") || ident == Ident("SIM3")) {
    db.ParseSimpleObjectsEx("f", bytes);
  } else if (ident == Ident("MESH") || ident == Ident("MESX")) {
    db.ParseMeshTable("f", bytes);
  } else if (ident == Ident("MATR")) {
    db.ParseMaterials("f", bytes);
  } else if (ident == Ident("EMOI")) {
    db.ParseEmotionIcons("f", bytes);
  } else if (ident == Ident("ROPT")) {
    db.ParseRoleParts("f", bytes);  // its mesh and text tables are not in the (closed) pack
  } else if (ident == Ident("EFFE")) {
    db.ParseEffectTable("f", bytes);
  } else {
    db.ParseEffectTable2("f", bytes);
  }
  // Read back what was stored.
  for (auto& [id, text] : db.sounds) (void)strlen(text);
  for (auto& [id, text] : db.scenes) (void)strlen(text);
  for (auto& [name, effect] : db.effects) (void)strlen(effect->name);
  const char* names[8];
  db.GetRolePartNames(names, 8);
  db.FindMaterial(nullptr);
  return 0;
}
