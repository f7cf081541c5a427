// How long the tables live: emptied by Clear, or read anew with the earlier
// storage retired. The game keeps the pointers the lookups returned until
// the data set's Release or Reload, so a second reading must not free what
// they point into: the retired storage is moved aside whole (moving a map,
// list or vector keeps its nodes and elements where they are).
#include <utility>

#include "gamedb/game_db.h"

namespace gamedb {

template <typename Table>
void GameDB::Retire(Table& table) {
  if (table.empty()) return;
  auto kept = std::make_shared<Table>();
  kept->swap(table);
  retired_.push_back(std::move(kept));
}

void GameDB::ClearTables() {
  simpleObjects.clear();
  simpleObjectsEx.clear();
  effects.clear();
  addedEffects_.clear();
  materials.clear();
  materialNames.clear();
  roleParts.clear();
  meshTables.clear();
  textTables.clear();
  rolePartNames.clear();
  emotionNames.clear();
  scenes.clear();
  sounds.clear();
  objectProps.clear();
  immediateLists.clear();
  meshLod.clear();
  nameSets.clear();
  currentLevel = -1;
  currentSet = nullptr;
  textBlocks_.clear();
}

void GameDB::Clear() {
  ClearTables();
  FreeRetiredTables();
}

void GameDB::FreeRetiredTables() { retired_.clear(); }

void GameDB::ClearEffects() {
  effects.clear();
  addedEffects_.clear();
}

void GameDB::LoadPackedTablesAnew() {
  // The added descriptions leave the map before it is retired.
  std::map<std::string, std::unique_ptr<EffectDescRecord>> added;
  for (const std::string& name : addedEffects_) {
    auto node = effects.extract(name);
    if (!node.empty()) added.insert(std::move(node));
  }

  // What the lookups hand out: records, materials (the records point at
  // them too), the texts of the id-text tables, emotion and role-part names.
  Retire(simpleObjects);
  Retire(simpleObjectsEx);
  Retire(effects);
  Retire(materials);
  Retire(roleParts);
  Retire(meshTables);
  Retire(emotionNames);
  Retire(textBlocks_);
  ClearTables();  // the added names too: they come back below
  LoadPackedTables();

  std::map<std::string, std::unique_ptr<EffectDescRecord>> replaced;
  for (auto& [name, record] : added) {
    auto& slot = effects[name];
    if (slot) {
      replaced[name] = std::move(record);  // the new tables' description wins
    } else {
      slot = std::move(record);
      addedEffects_.insert(name);
    }
  }
  Retire(replaced);
}

}  // namespace gamedb
