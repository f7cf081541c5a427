// Loaders and parsers of the table files (id-to-text tables, simple objects,
// mesh tables, materials, emotion icons, role parts). Every size is checked
// in 64-bit arithmetic before a byte is read; a bad record is logged and
// skipped, never written past.
#include <cstring>
#include <new>

#include "gamedb/db_log.h"
#include "gamedb/game_db.h"

namespace gamedb {

namespace {

// A fixed-size name field as a text: cut at its first NUL, and at the
// field's end when it has none (the record's own copy is terminated too).
std::string FieldText(ByteSpan bytes, size_t at, size_t field) {
  // Turns the packed table files into the GameDB maps. Each Load reads a file through ReadTable,
  // and each Parse checks the four-character ident, checks sizes in 64-bit arithmetic and copies
  // fields at fixed offsets into records. LoadPackedTables runs the loaders in a fixed order: the
  // level-0 name set, then the id-text tables, then materials. Materials come before the
  // simple-object and role-part tables, because FillParts stores pointers into materials. Id-text
  // tables point into blocks held in textBlocks_, so their texts live until those blocks are
  // cleared.
  const char* p = reinterpret_cast<const char*>(bytes.data + at);
  // strnlen stops at the field's end, so a name that fills the whole field without a NUL gives
  // exactly field characters.
  return std::string(p, strnlen(p, field));
}

// argb 0x80FF4000 with shift 16 gives 0xFF / 255 = 1.0.
float Channel(uint32_t argb, unsigned shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; }

// The packed value holds alpha, red, green and blue from the high byte down, and the record wants
// red, green, blue, alpha. So 0x80FF4000 gives {1.0, 0.251, 0.0, 0.502}.
void ToColour(uint32_t argb, float out[4]) {
  out[0] = Channel(argb, 16);
  out[1] = Channel(argb, 8);
  out[2] = Channel(argb, 0);
  out[3] = Channel(argb, 24);
}

}  // namespace

bool GameDB::ReadTable(const char* file, std::unique_ptr<uint8_t[]>* bytes, unsigned* size) {
  // A null name fails without reading anything.
  return file && ReadPackedTable(pack_, file, bytes, size);
}

void GameDB::LoadPackedTables() {
  // nameSets[level] creates the level-0 entry even when its files fail, so SelectLevel(0) always
  // finds it.
  LoadResourceNameSet(0, kMeshTableFile, kEffectObjectTableFile, kTextureTableFile);
  currentLevel = -1;
  SelectLevel(0);
  LoadIdTextTable(kSceneTableFile, scenes);
  LoadIdTextTable(kSoundTableFile, sounds);
  LoadIdTextTable(kObjectPropTableFile, objectProps);
  // Must run before the part tables: FillParts points records at entries of materials, and with
  // materials empty those pointers stay null.
  LoadMaterials();
  LoadSimpleObjectTables();
  LoadEffects();
  LoadEmotionIcons();
  // Role parts come last because each entry loads the mesh table it names, and those records also
  // point at materials.
  LoadRoleParts();
}

// ---- id-to-text tables ----

bool GameDB::LoadIdTextTable(const char* file, IdTextTable& table) {
  // A null name fails, which covers the null file arguments that LoadResourceNameSet may pass.
  if (!file) return false;
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  // Unlike the long form, an unreadable file is not logged here.
  if (!ReadTable(file, &bytes, &size)) return false;
  return ParseIdTextTable(file, ByteSpan(bytes.get(), size), false, table);
}

bool GameDB::LoadLongIdTextTable(const char* file, IdTextTable& table) {
  if (!file) return false;
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  if (!ReadTable(file, &bytes, &size)) {
    LogF(LogKind::kDebug, "Fail to open %s", file);
    return false;
  }
  return ParseIdTextTable(file, ByteSpan(bytes.get(), size), true, table);
}

bool GameDB::ParseIdTextTable(const char* file, ByteSpan bytes, bool longForm, IdTextTable& table) {
  if (!bytes.Has(0, kTableHeaderSize) || bytes.U32(0) != Ident("RSDB")) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  const uint32_t count = bytes.U32(4);
  // An empty table succeeds without allocating a text block.
  if (count == 0) return true;
  // The long form's id is two u32 halves, low first, so its text offset sits at 8 instead of 4.
  const uint64_t itemSize = longForm ? kLongIdTextItemSize : kShortIdTextItemSize;
  // Taken in 64 bits so a huge count cannot wrap to a value below bytes.size.
  const uint64_t textStart = kTableHeaderSize + itemSize * count;
  if (textStart > bytes.size) {
    LogF(LogKind::kError, "Invalid Item Count: %s", file);
    return false;
  }
  // The texts, with one NUL appended: the last text ends inside the block
  // even when the file does not terminate it.
  const size_t textSize = bytes.size - static_cast<size_t>(textStart);
  // nothrow new returns null instead of throwing, so an allocation failure is logged and refused.
  std::unique_ptr<char[]> block(new (std::nothrow) char[textSize + 1]);
  if (!block) {
    LogF(LogKind::kError, "Fail to allocate %d bytes mem for [%s]", static_cast<int>(textSize), file);
    return false;
  }
  // The file may end right after the items; then the block holds only the appended NUL.
  if (textSize) std::memcpy(block.get(), bytes.data + textStart, textSize);
  block[textSize] = '\0';
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kTableHeaderSize + static_cast<size_t>(itemSize) * i;
    // Long-form halves 5 (at at) and 1 (at at + 4) give id 0x100000005.
    const uint64_t id = longForm ? (uint64_t(bytes.U32(at + 4)) << 32 | bytes.U32(at)) : bytes.U32(at);
    const uint32_t offset = bytes.U32(at + (longForm ? 8 : 4));
    // Offsets count from the file's start, so an offset equal to textStart is the block's first
    // byte. An offset before the text area or past the data skips that item.
    if (offset < textStart || offset >= bytes.size) {
      LogF(LogKind::kError, "Invalid Text Offset: %s, item %u (offset %u), skipped", file, i, offset);
      continue;
    }
    // A duplicate id keeps the text of the last item.
    table[id] = block.get() + (offset - textStart);
  }
  // The block must outlive the table's raw pointers into it, so it is kept even when every item
  // was skipped.
  textBlocks_.push_back(std::move(block));
  return true;
}

bool GameDB::LoadResourceNameSet(int level, const char* meshFile, const char* effectFile, const char* textureFile) {
  // operator[] creates the level's set when absent, so the set exists even if all three loads
  // fail.
  ResourceNameSet& set = nameSets[level];
  set.meshFile = meshFile ? meshFile : "";
  set.effectFile = effectFile ? effectFile : "";
  set.textureFile = textureFile ? textureFile : "";
  // This points at this GameDB's own roleParts map.
  set.roleParts = &roleParts;
  // All three loads run even after one fails, and the result is true only when all three succeed.
  const bool meshes = LoadIdTextTable(meshFile, set.meshes);
  const bool effectObjects = LoadIdTextTable(effectFile, set.effects);
  const bool textures = LoadIdTextTable(textureFile, set.textures);
  return meshes && effectObjects && textures;
}

void GameDB::SelectLevel(int level) {
  auto it = nameSets.find(level);
  // An unknown level leaves both currentLevel and currentSet unchanged.
  if (it == nameSets.end()) return;
  currentLevel = level;
  currentSet = &it->second;
}

// ---- simple objects and mesh tables ----

bool GameDB::LoadSimpleObjectTables() {
  // Both tables are read even when the first one fails.
  const bool plain = LoadSimpleObjects();
  const bool extended = LoadSimpleObjectsEx();
  return plain && extended;
}

bool GameDB::LoadSimpleObjects() {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  if (!ReadTable(kSimpleObjFile, &bytes, &size)) {
    LogF(LogKind::kError, "open file %s failed.", kSimpleObjFile);
    return false;
  }
  return ParseSimpleObjects(kSimpleObjFile, ByteSpan(bytes.get(), size));
}

bool GameDB::ParseSimpleObjects(const char* file, ByteSpan bytes) {
  if (!bytes.Has(0, kTableHeaderSize) || bytes.U32(0) != Ident("SIMO")) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  const uint32_t count = bytes.U32(4);
  size_t at = kTableHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // First the 8-byte id and count are checked, then count * 8 part bytes in 64 bits. A count of
    // 0xFFFFFFFF asks for about 32 GiB and fails Has instead of wrapping.
    if (!bytes.Has(at, 8) || !bytes.Has(at + 8, uint64_t(bytes.U32(at + 4)) * 8)) {
      LogF(LogKind::kError, "Record %u of %s runs past the file's end, skipped", i, file);
      break;
    }
    const uint32_t id = bytes.U32(at);
    const uint32_t parts = bytes.U32(at + 4);
    const size_t partsAt = at + 8;
    // at moves past the parts before the count check, so an oversized record is skipped whole and
    // the next one is read from the right place.
    at = partsAt + size_t(parts) * 8;
    if (parts > kObjectPartsMax) {
      LogF(LogKind::kError, "Record %u of %s has %u parts (at most %u), skipped", i, file, parts, kObjectPartsMax);
      continue;
    }
    auto record = std::make_unique<SimpleObjRecord>();
    *record = SimpleObjRecord{};
    record->id = id;
    record->partCount = parts;
    for (uint32_t p = 0; p < parts; ++p) {
      // Each 8-byte part is a mesh id followed by a texture id.
      record->meshId[p] = bytes.U32(partsAt + p * 8);
      record->textureId[p] = bytes.U32(partsAt + p * 8 + 4);
    }
    // A later record with the same id replaces the earlier one.
    simpleObjects[id] = std::move(record);
  }
  return true;
}

MaterialRecord* GameDB::MaterialOfIndex(unsigned index) {
  if (materials.empty()) return nullptr;  // no material to point at
  // An index past the end falls back to the first material, so with 3 materials index 7 gives
  // &materials[0]. With no materials the part's pointer is null.
  return index < materials.size() ? &materials[index] : &materials[0];
}

// Fills the part fields of a mesh-part or extended simple-object record (the
// caller zero-filled it, so entries past the part count stay 0).
template <typename Record>
void GameDB::FillParts(ByteSpan bytes, size_t at, uint32_t count, unsigned partSize, Record* record) {
  record->partCount = count;
  for (uint32_t p = 0; p < count; ++p) {
    const size_t part = at + size_t(p) * partSize;
    record->meshId[p] = bytes.U32(part);
    record->textureId[p] = bytes.U32(part + 4);
    record->secondTextureId[p] = bytes.U32(part + 8);
    // Bytes 12-15 of a part are three option bytes widened to u32, then the material index.
    record->option1[p] = bytes.data[part + 12];
    record->option2[p] = bytes.data[part + 13];
    record->option3[p] = bytes.data[part + 14];
    record->material[p] = MaterialOfIndex(bytes.data[part + 15]);
    // Only 32-byte parts carry four float factors at bytes 16-31. 16-byte parts get 1, 1, 1, 0.
    if (partSize == 32) {
      for (unsigned f = 0; f < 4; ++f) record->factors[p][f] = bytes.F32(part + 16 + f * 4);
    } else {
      record->factors[p][0] = record->factors[p][1] = record->factors[p][2] = 1.0f;
      record->factors[p][3] = 0.0f;
    }
  }
}

namespace {

// Walks the records of a part table ({id, part count, parts}); calls take(id,
// at, parts) for every sound record. Returns false only for a wrong ident.
template <typename Take>
bool WalkPartRecords(const char* file, ByteSpan bytes, uint32_t shortIdent, uint32_t longIdent, Take take) {
  // A header that is too short and a wrong ident both log the same message and return false.
  if (!bytes.Has(0, kTableHeaderSize)) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  const uint32_t ident = bytes.U32(0);
  if (ident != shortIdent && ident != longIdent) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  // The long ident selects 32-byte parts and the short one 16-byte parts.
  const unsigned partSize = ident == longIdent ? 32 : 16;
  const uint32_t count = bytes.U32(4);
  size_t at = kTableHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (!bytes.Has(at, 8) || !bytes.Has(at + 8, uint64_t(bytes.U32(at + 4)) * partSize)) {
      LogF(LogKind::kError, "Record %u of %s runs past the file's end, skipped", i, file);
      // Records are found by chaining offsets, so nothing after this one can be reached.
      break;
    }
    const uint32_t id = bytes.U32(at);
    const uint32_t parts = bytes.U32(at + 4);
    const size_t partsAt = at + 8;
    at = partsAt + size_t(parts) * partSize;
    if (parts > kObjectPartsMax) {
      LogF(LogKind::kError, "Record %u of %s has %u parts (at most %u), skipped", i, file, parts, kObjectPartsMax);
      continue;
    }
    // The part size is passed on so that FillParts can tell the two forms apart.
    take(id, partsAt, parts, partSize);
  }
  return true;
}

}  // namespace

bool GameDB::LoadSimpleObjectsEx() {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  // An unreadable file is not logged.
  if (!ReadTable(kSimpleObjExFile, &bytes, &size)) return false;
  return ParseSimpleObjectsEx(kSimpleObjExFile, ByteSpan(bytes.get(), size));
}

bool GameDB::ParseSimpleObjectsEx(const char* file, ByteSpan bytes) {
  return WalkPartRecords(file, bytes, Ident("SIMX"), Ident("SIM3"),
                         [&](uint32_t id, size_t at, uint32_t parts, unsigned partSize) {
                           // Value-initialising with {} keeps unused parts at zero before
                           // FillParts runs.
                           SimpleObjExRecord record{};
                           record.id = id;
                           FillParts(bytes, at, parts, partSize, &record);
                           // The record is stored by value, and FindSimpleObjEx returns the
                           // address of this stored copy.
                           simpleObjectsEx[id] = record;
                         });
}

bool GameDB::LoadMeshTable(const char* file) {
  if (!file) return false;
  // A table already loaded under this name is not read again, so role parts that name the same
  // file share one table.
  if (meshTables.count(file)) return true;
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  if (!ReadTable(file, &bytes, &size)) return false;
  return ParseMeshTable(file, ByteSpan(bytes.get(), size));
}

bool GameDB::ParseMeshTable(const char* file, ByteSpan bytes) {
  std::map<uint32_t, MeshPartRecord> table;
  // On a wrong ident nothing is stored, so a later LoadMeshTable of the same file reads it again.
  if (!WalkPartRecords(file, bytes, Ident("MESH"), Ident("MESX"),
                       [&](uint32_t id, size_t at, uint32_t parts, unsigned partSize) {
                         MeshPartRecord record{};
                         FillParts(bytes, at, parts, partSize, &record);
                         table[id] = record;
                       })) {
    return false;
  }
  // The finished table is moved in whole and replaces any table stored under the same name.
  meshTables[file] = std::move(table);
  return true;
}

// ---- materials and emotion icons ----

bool GameDB::LoadMaterials() {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  if (!ReadTable(kMaterialFile, &bytes, &size)) {
    LogF(LogKind::kError, "Fail to open %s", kMaterialFile);
    LogF(LogKind::kError, "Serious Error!!! Material config not found!");
    return false;
  }
  return ParseMaterials(kMaterialFile, ByteSpan(bytes.get(), size));
}

bool GameDB::ParseMaterials(const char* file, ByteSpan bytes) {
  if (!bytes.Has(0, kTableHeaderSize) || bytes.U32(0) != Ident("MATR")) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  const uint32_t count = bytes.U32(4);
  // An empty table returns true and leaves earlier materials untouched, because the clear below is
  // not reached.
  if (count == 0) {
    LogF(LogKind::kError, "Serious Error!!! No one material found!");
    return true;
  }
  // Every item must fit before anything is cleared, so a short file keeps the old materials.
  if (!bytes.Has(kTableHeaderSize, uint64_t(kMaterialItemSize) * count)) {
    LogF(LogKind::kError, "Invalid Item Count: %s", file);
    return false;
  }
  materials.clear();
  materialNames.clear();
  materials.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kTableHeaderSize + size_t(i) * kMaterialItemSize;
    MaterialRecord record{};
    // In the file ambient precedes diffuse; in the record it follows it.
    ToColour(bytes.U32(at + 36), record.diffuse);
    ToColour(bytes.U32(at + 32), record.ambient);
    ToColour(bytes.U32(at + 40), record.specular);
    ToColour(bytes.U32(at + 44), record.emissive);
    // The file stores power as an unsigned integer, which is converted to float here.
    record.power = static_cast<float>(bytes.U32(at + 48));
    materials.push_back(record);
    // The name maps to the item's index. With a duplicate name the later index wins, and the
    // earlier material stays reachable only by index.
    materialNames[FieldText(bytes, at, kRecordNameSize)] = i;
  }
  return true;
}

bool GameDB::LoadEmotionIcons() {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  if (!ReadTable(kEmotionIconFile, &bytes, &size)) {
    LogF(LogKind::kError, "error on open %s.", kEmotionIconFile);
    return false;
  }
  return ParseEmotionIcons(kEmotionIconFile, ByteSpan(bytes.get(), size));
}

bool GameDB::ParseEmotionIcons(const char* file, ByteSpan bytes) {
  if (!bytes.Has(0, kTableHeaderSize) || bytes.U32(0) != Ident("EMOI")) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  const uint32_t count = bytes.U32(4);
  // Each item is kEmotionItemSize bytes, with the name field 4 bytes in.
  if (!bytes.Has(kTableHeaderSize, uint64_t(kEmotionItemSize) * count)) {
    LogF(LogKind::kError, "Invalid Item Count: %s", file);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Names are appended in file order, so a name's position in emotionNames is its item's
    // position in the file.
    emotionNames.push_back(FieldText(bytes, kTableHeaderSize + size_t(i) * kEmotionItemSize + 4, kRecordNameSize));
  }
  return true;
}

// ---- role parts ----

bool GameDB::LoadRoleParts() {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  if (!ReadTable(kRolePartFile, &bytes, &size)) {
    LogF(LogKind::kError, "open file %s failed.", kRolePartFile);
    return false;
  }
  return ParseRoleParts(kRolePartFile, ByteSpan(bytes.get(), size));
}

bool GameDB::ParseRoleParts(const char* file, ByteSpan bytes) {
  // The role-part header holds the part count at offset 4 and the name count at offset 8.
  if (!bytes.Has(0, kRolePartHeaderSize) || bytes.U32(0) != Ident("ROPT")) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  const uint32_t partCount = bytes.U32(4);
  const uint32_t nameCount = bytes.U32(8);
  // Part items and name items are laid out one after the other, so both arrays must fit; their
  // sizes are summed in 64 bits.
  const uint64_t needed =
      kRolePartHeaderSize + uint64_t(kRolePartItemSize) * partCount + uint64_t(kRolePartNameItemSize) * nameCount;
  if (needed > bytes.size) {
    LogF(LogKind::kError, "Invalid Item Count: %s", file);
    return false;
  }
  for (uint32_t i = 0; i < partCount; ++i) {
    const size_t at = kRolePartHeaderSize + size_t(i) * kRolePartItemSize;
    const std::string name = FieldText(bytes, at, kRecordNameSize);
    // Each part item is a 32-byte name followed by two kRolePartFileFieldSize file fields, first
    // the mesh table's and then the text table's.
    const std::string meshFile = FieldText(bytes, at + kRecordNameSize, kRolePartFileFieldSize);
    const std::string textFile = FieldText(bytes, at + kRecordNameSize + kRolePartFileFieldSize, kRolePartFileFieldSize);
    // A duplicate part name overwrites the earlier entry's file names.
    RolePartEntry& entry = roleParts[name];
    entry.meshTableFile = meshFile;
    // The result is not checked. If the load fails the entry keeps the name, and FindRolePartItem
    // returns null until a table of that name exists.
    LoadMeshTable(meshFile.c_str());
    entry.textTableFile = textFile;
    // textTables[textFile] creates an empty table before loading, so a file that fails is not
    // retried and its lookups find nothing.
    if (!textTables.count(textFile)) LoadLongIdTextTable(textFile.c_str(), textTables[textFile]);
  }
  // The name list begins right after the last part item.
  const size_t namesAt = kRolePartHeaderSize + size_t(partCount) * kRolePartItemSize;
  for (uint32_t i = 0; i < nameCount; ++i) {
    // Each name item has its name 4 bytes in, and the set drops duplicates.
    rolePartNames.insert(FieldText(bytes, namesAt + size_t(i) * kRolePartNameItemSize + 4, kRecordNameSize));
  }
  return true;
}

}  // namespace gamedb
