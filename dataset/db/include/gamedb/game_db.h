// The data base's in-memory tables: what the table files of the packed data
// base hold (id-to-text tables, simple objects, materials, emotion icons, role
// parts with their mesh and text tables, effect descriptions), the lists read
// from ini files by the data set (immediate lists, mesh detail levels), and
// the lookups the data set forwards its queries to. Filled on the game thread
// by the loaders, read afterwards by the game thread and the data threads.
// Platform-free: the loaders read through CGameDBPack, the parsers work on
// byte spans (the fuzz targets call them directly).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gamedb/byte_span.h"
#include "gamedb/game_db_pack.h"
#include "gamedb/records.h"

namespace gamedb {

// Table files of the packed data base.
constexpr const char* kMeshTableFile = "ini/3dobj.dbc";
constexpr const char* kEffectObjectTableFile = "ini/3deffectobj.dbc";
constexpr const char* kTextureTableFile = "ini/3dtexture.dbc";
constexpr const char* kSceneTableFile = "ini/3dscene.dbc";
constexpr const char* kSoundTableFile = "ini/sound.dbc";
constexpr const char* kObjectPropTableFile = "ini/3DObjProp.dbc";
constexpr const char* kSimpleObjFile = "ini/3DSimpleObj.dbc";
constexpr const char* kSimpleObjExFile = "ini/3DSimpleObjEx.dbc";
constexpr const char* kMaterialFile = "ini/Material.dbc";
constexpr const char* kEmotionIconFile = "ini/EmotionIco.dbc";
constexpr const char* kRolePartFile = "ini/RolePart.dbc";
constexpr const char* kEffectFile = "ini/3DEffect.dbc";
constexpr const char* kEffect2File = "ini/3DEffect2.dbc";

// Record and item sizes in the files.
constexpr unsigned kTableHeaderSize = 8;       // ident, count
constexpr unsigned kShortIdTextItemSize = 8;   // id, text offset
constexpr unsigned kLongIdTextItemSize = 12;   // id low, id high, text offset
constexpr unsigned kMaterialItemSize = 52;
constexpr unsigned kEmotionItemSize = 36;
constexpr unsigned kRolePartHeaderSize = 12;   // ident, role-part count, name count
constexpr unsigned kRolePartItemSize = 544;
constexpr unsigned kRolePartNameItemSize = 36;
constexpr unsigned kRolePartFileFieldSize = 256;
constexpr unsigned kEffectHeadSize = 66;

// Id to text; the texts live in the data base's text blocks.
using IdTextTable = std::map<uint64_t, const char*>;

struct RolePartEntry {
  std::string meshTableFile;
  std::string textTableFile;
};
using RolePartMap = std::map<std::string, RolePartEntry>;

// The three resource tables of one detail level.
struct ResourceNameSet {
  IdTextTable meshes;
  IdTextTable effects;
  IdTextTable textures;
  std::string meshFile;
  std::string effectFile;
  std::string textureFile;
  const RolePartMap* roleParts = nullptr;
};

class GameDB {
 public:
  explicit GameDB(CGameDBPack& pack = CGameDBPack::GetInstance()) : pack_(pack) {}
  GameDB(const GameDB&) = delete;
  GameDB& operator=(const GameDB&) = delete;

  // ---- loaders (read their file out of the open pack) ----
  // Every table of the pack in the data set's order: the level-0 resource
  // name set (made current), scenes, sounds, object properties, materials,
  // simple objects, effects, emotion icons, role parts. A failed table logs
  // its own message and the others still load.
  void LoadPackedTables();
  bool LoadIdTextTable(const char* file, IdTextTable& table);
  bool LoadLongIdTextTable(const char* file, IdTextTable& table);
  bool LoadResourceNameSet(int level, const char* meshFile, const char* effectFile, const char* textureFile);
  // Makes the set of the level current (the level-0 set is the only one made).
  void SelectLevel(int level);
  bool LoadSimpleObjectTables();
  bool LoadSimpleObjects();
  bool LoadSimpleObjectsEx();
  bool LoadMaterials();
  bool LoadEmotionIcons();
  bool LoadRoleParts();
  bool LoadMeshTable(const char* file);
  bool LoadEffects();
  bool LoadEffectTable();
  bool LoadEffectTable2();

  // ---- parsers of one file's bytes (what the loaders run after reading) ----
  bool ParseIdTextTable(const char* file, ByteSpan bytes, bool longForm, IdTextTable& table);
  bool ParseSimpleObjects(const char* file, ByteSpan bytes);
  bool ParseSimpleObjectsEx(const char* file, ByteSpan bytes);
  bool ParseMaterials(const char* file, ByteSpan bytes);
  bool ParseEmotionIcons(const char* file, ByteSpan bytes);
  bool ParseRoleParts(const char* file, ByteSpan bytes);
  bool ParseMeshTable(const char* file, ByteSpan bytes);
  bool ParseEffectTable(const char* file, ByteSpan bytes);
  bool ParseEffectTable2(const char* file, ByteSpan bytes);

  // A second reading of the pack (the data set's Init): every storage a
  // returned pointer may point into (records, materials, texts, names) is
  // retired, kept as it is until Clear or FreeRetiredTables; every table is
  // emptied and LoadPackedTables fills it anew, so the new records point at
  // the new materials and no list holds a reading twice. The descriptions
  // added with AddEffectDesc stay (the same records) unless the new effect
  // tables hold one of the same name.
  void LoadPackedTablesAnew();
  // Frees what LoadPackedTablesAnew retired (the data set's Reload).
  void FreeRetiredTables();
  // Empties the effect description map, added descriptions included.
  void ClearEffects();
  // Frees every table, the retired ones too (the data set's Release).
  void Clear();

  // ---- lookups (the data set's queries forward here) ----
  const char* GetSoundFileName(uint32_t id) const;
  const char* GetRolePartText(const char* rolePartName, uint32_t idLow, uint32_t idHigh) const;
  SimpleObjRecord* FindSimpleObj(uint32_t id) const;
  SimpleObjExRecord* FindSimpleObjEx(uint32_t id);
  EffectDescRecord* FindEffectDesc(const char* name) const;
  uintptr_t GetEffectDesc(const char* name) const;
  void AddEffectDesc(const EffectDescRecord* record);
  MeshPartRecord* FindRolePartItem(const char* rolePartName, uint32_t id);
  MaterialRecord* FindMaterial(const char* name);
  unsigned GetRolePartNames(const char** names, unsigned max) const;
  bool IsPhysicsLoadName(const char* name) const;
  bool IsImmediate(const char* listName, uint32_t valueLow, uint32_t valueHigh) const;

  // ---- the tables ----
  std::map<uint32_t, std::unique_ptr<SimpleObjRecord>> simpleObjects;
  std::map<uint32_t, SimpleObjExRecord> simpleObjectsEx;
  std::map<std::string, std::unique_ptr<EffectDescRecord>> effects;
  std::vector<MaterialRecord> materials;
  std::map<std::string, size_t> materialNames;
  RolePartMap roleParts;
  std::map<std::string, std::map<uint32_t, MeshPartRecord>> meshTables;
  std::map<std::string, IdTextTable> textTables;
  std::set<std::string> rolePartNames;
  std::vector<std::string> emotionNames;
  IdTextTable scenes;
  IdTextTable sounds;
  IdTextTable objectProps;
  std::map<std::string, std::set<int64_t>> immediateLists;
  std::map<unsigned, std::array<unsigned, 3>> meshLod;
  std::map<int, ResourceNameSet> nameSets;
  int currentLevel = -1;
  ResourceNameSet* currentSet = nullptr;

 private:
  // Reads one file out of the pack; false when it is missing or unreadable.
  bool ReadTable(const char* file, std::unique_ptr<uint8_t[]>* bytes, unsigned* size);
  // Fills a mesh-part record from one part list (shared by SIMX/SIM3 and MESH/MESX).
  template <typename Record>
  void FillParts(ByteSpan bytes, size_t at, uint32_t count, unsigned partSize, Record* record);
  MaterialRecord* MaterialOfIndex(unsigned index);
  bool ParseEffects(const char* file, ByteSpan bytes, unsigned partSize, bool hasPartValues12);

  // Moves a table's storage, as it is, into the retired storage.
  template <typename Table>
  void Retire(Table& table);
  // Empties every table (not the retired storage).
  void ClearTables();

  CGameDBPack& pack_;
  std::list<std::unique_ptr<char[]>> textBlocks_;  // the texts of every id-text table
  // The names of the descriptions AddEffectDesc stored (still in effects).
  std::set<std::string> addedEffects_;
  // Storage of earlier readings that the game may still point into.
  std::vector<std::shared_ptr<const void>> retired_;
};

}  // namespace gamedb
