// The data base's lookups, forwarded to by the data set's queries. None
// loads anything; returned pointers stay valid until the tables are cleared.
#include <cstring>

#include "gamedb/game_db.h"

namespace gamedb {

namespace {

// Answers lookups by searching the maps the loaders filled. A null name or a missing key gives
// nullptr, false or 0, and no lookup loads anything. Role-part queries take two steps: the
// role-part entry names a mesh or text table file, and that file's table is searched by id. Ids
// passed as two 32-bit halves are joined into one 64-bit key with the high half first. Added
// effect descriptions are copied into effects, and their names are remembered in addedEffects_.
const char* TextOf(const IdTextTable& table, uint64_t id) {
  auto it = table.find(id);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace

const char* GameDB::GetSoundFileName(uint32_t id) const { return TextOf(sounds, id); }

const char* GameDB::GetRolePartText(const char* rolePartName, uint32_t idLow, uint32_t idHigh) const {
  if (!rolePartName) return nullptr;
  auto part = roleParts.find(rolePartName);
  if (part == roleParts.end()) return nullptr;
  auto table = textTables.find(part->second.textTableFile);
  if (table == textTables.end()) return nullptr;
  // idHigh 1 and idLow 5 give key 0x100000005, the same key that ParseIdTextTable builds from the
  // two u32 halves of a long-form item.
  return TextOf(table->second, uint64_t(idHigh) << 32 | idLow);
}

SimpleObjRecord* GameDB::FindSimpleObj(uint32_t id) const {
  auto it = simpleObjects.find(id);
  return it == simpleObjects.end() ? nullptr : it->second.get();
}

SimpleObjExRecord* GameDB::FindSimpleObjEx(uint32_t id) {
  auto it = simpleObjectsEx.find(id);
  // The result is the address of the value stored in the map node, which stays put while other
  // keys are inserted.
  return it == simpleObjectsEx.end() ? nullptr : &it->second;
}

EffectDescRecord* GameDB::FindEffectDesc(const char* name) const {
  if (!name) return nullptr;
  auto it = effects.find(name);
  return it == effects.end() ? nullptr : it->second.get();
}

// This is the same pointer as an integer, or 0 for an unknown or null name.
uintptr_t GameDB::GetEffectDesc(const char* name) const { return reinterpret_cast<uintptr_t>(FindEffectDesc(name)); }

void GameDB::AddEffectDesc(const EffectDescRecord* record) {
  if (!record) return;
  // The caller's record is copied, and any existing description with the same name is replaced.
  auto copy = std::make_unique<EffectDescRecord>(*record);
  copy->name[kRecordNameSize - 1] = '\0';  // the key is the terminated name
  // Remembering the name lets LoadPackedTablesAnew carry this description over a reload.
  addedEffects_.insert(copy->name);
  effects[copy->name] = std::move(copy);
}

MeshPartRecord* GameDB::FindRolePartItem(const char* rolePartName, uint32_t id) {
  if (!rolePartName) return nullptr;
  auto part = roleParts.find(rolePartName);
  if (part == roleParts.end()) return nullptr;
  auto table = meshTables.find(part->second.meshTableFile);
  if (table == meshTables.end()) return nullptr;
  auto record = table->second.find(id);
  return record == table->second.end() ? nullptr : &record->second;
}

MaterialRecord* GameDB::FindMaterial(const char* name) {
  if (materials.empty() || materialNames.empty()) return nullptr;
  if (name) {
    auto it = materialNames.find(name);
    if (it != materialNames.end() && it->second < materials.size()) return &materials[it->second];
  }
  // An unknown or null name falls back to the material whose name sorts first in materialNames,
  // which is not necessarily index 0.
  const size_t first = materialNames.begin()->second;
  return first < materials.size() ? &materials[first] : nullptr;
}

unsigned GameDB::GetRolePartNames(const char** names, unsigned max) const {
  if (!names || max == 0) return 0;
  unsigned written = 0;
  // Names come in the map's sorted order, and each pointer is valid while its roleParts entry
  // exists.
  for (auto it = roleParts.begin(); it != roleParts.end() && written < max; ++it) names[written++] = it->first.c_str();
  return written;
}

bool GameDB::IsPhysicsLoadName(const char* name) const { return name && rolePartNames.count(name) > 0; }

bool GameDB::IsImmediate(const char* listName, uint32_t valueLow, uint32_t valueHigh) const {
  if (!listName) return false;
  auto list = immediateLists.find(listName);
  if (list == immediateLists.end()) return false;
  // The joined value is cast to signed to match the list's int64_t keys.
  return list->second.count(static_cast<int64_t>(uint64_t(valueHigh) << 32 | valueLow)) > 0;
}

}  // namespace gamedb
