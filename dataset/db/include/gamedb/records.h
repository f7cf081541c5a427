// The in-memory table records the game client reads through the data set's
// queries; their layouts are part of the interface (sizes fixed on the
// shipping 32-bit build). Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gamedb {

constexpr unsigned kObjectPartsMax = 4;   // parts of a simple object or mesh-table record
constexpr unsigned kEffectPartsMax = 16;  // parts of an effect description
constexpr unsigned kRecordNameSize = 32;  // fixed-size names in the files and records

struct SimpleObjRecord {
  uint32_t id;
  uint32_t partCount;
  uint32_t meshId[kObjectPartsMax];
  uint32_t textureId[kObjectPartsMax];
};

// Colours are red, green, blue, alpha, each channel byte / 255.
struct MaterialRecord {
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
};

// A mesh-table record (keyed by its id in its table).
struct MeshPartRecord {
  uint32_t partCount;
  uint32_t meshId[kObjectPartsMax];
  uint32_t textureId[kObjectPartsMax];
  uint32_t secondTextureId[kObjectPartsMax];
  uint32_t option1[kObjectPartsMax];
  float factors[kObjectPartsMax][4];
  MaterialRecord* material[kObjectPartsMax];
  uint32_t option2[kObjectPartsMax];
  uint32_t option3[kObjectPartsMax];
};

// The same with the id first (the extended simple-object table).
struct SimpleObjExRecord {
  uint32_t id;
  uint32_t partCount;
  uint32_t meshId[kObjectPartsMax];
  uint32_t textureId[kObjectPartsMax];
  uint32_t secondTextureId[kObjectPartsMax];
  uint32_t option1[kObjectPartsMax];
  float factors[kObjectPartsMax][4];
  MaterialRecord* material[kObjectPartsMax];
  uint32_t option2[kObjectPartsMax];
  uint32_t option3[kObjectPartsMax];
};

struct EffectDescRecord {
  char name[kRecordNameSize];
  uint32_t partCount;
  uint32_t effectObjectId[kEffectPartsMax];
  uint32_t textureId[kEffectPartsMax];
  uint32_t partValue1[kEffectPartsMax];
  uint32_t partValue2[kEffectPartsMax];
  uint32_t partByte1[kEffectPartsMax];
  uint32_t partByte2[kEffectPartsMax];
  int32_t partPercentage[kEffectPartsMax];
  uint32_t partValue3[kEffectPartsMax];
  uint32_t partValue4[kEffectPartsMax];
  uint8_t partByte3[kEffectPartsMax];
  bool partFlag[kEffectPartsMax];
  float partVector[kEffectPartsMax][3];
  uint8_t partByte4[kEffectPartsMax];
  uint32_t effectValue1;
  uint32_t effectValue2;
  uint32_t effectValue3;
  uint32_t effectValue4;
  int32_t effectNumbers[3];
  uint32_t effectByte1;
  uint32_t effectByte2;
  bool effectFlag;
};

// The game client reads these records by field offset: the shipping 32-bit
// layout, field by field.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SimpleObjRecord) == 40, "SimpleObjRecord layout");
static_assert(offsetof(SimpleObjRecord, partCount) == 4 && offsetof(SimpleObjRecord, meshId) == 8 &&
                  offsetof(SimpleObjRecord, textureId) == 24,
              "SimpleObjRecord fields");

static_assert(sizeof(MaterialRecord) == 68, "MaterialRecord layout");
static_assert(offsetof(MaterialRecord, diffuse) == 0 && offsetof(MaterialRecord, ambient) == 16 &&
                  offsetof(MaterialRecord, specular) == 32 && offsetof(MaterialRecord, emissive) == 48 &&
                  offsetof(MaterialRecord, power) == 64,
              "MaterialRecord fields");

static_assert(sizeof(MeshPartRecord) == 180, "MeshPartRecord layout");
static_assert(offsetof(MeshPartRecord, partCount) == 0 && offsetof(MeshPartRecord, meshId) == 4 &&
                  offsetof(MeshPartRecord, textureId) == 20 && offsetof(MeshPartRecord, secondTextureId) == 36 &&
                  offsetof(MeshPartRecord, option1) == 52 && offsetof(MeshPartRecord, factors) == 68 &&
                  offsetof(MeshPartRecord, material) == 132 && offsetof(MeshPartRecord, option2) == 148 &&
                  offsetof(MeshPartRecord, option3) == 164,
              "MeshPartRecord fields");

static_assert(sizeof(SimpleObjExRecord) == 184, "SimpleObjExRecord layout");
static_assert(offsetof(SimpleObjExRecord, id) == 0 && offsetof(SimpleObjExRecord, partCount) == 4 &&
                  offsetof(SimpleObjExRecord, meshId) == 8 && offsetof(SimpleObjExRecord, textureId) == 24 &&
                  offsetof(SimpleObjExRecord, secondTextureId) == 40 && offsetof(SimpleObjExRecord, option1) == 56 &&
                  offsetof(SimpleObjExRecord, factors) == 72 && offsetof(SimpleObjExRecord, material) == 136 &&
                  offsetof(SimpleObjExRecord, option2) == 152 && offsetof(SimpleObjExRecord, option3) == 168,
              "SimpleObjExRecord fields");

static_assert(sizeof(EffectDescRecord) == 892, "EffectDescRecord layout");
static_assert(offsetof(EffectDescRecord, partCount) == 32 && offsetof(EffectDescRecord, effectObjectId) == 36 &&
                  offsetof(EffectDescRecord, textureId) == 100 && offsetof(EffectDescRecord, partValue1) == 164 &&
                  offsetof(EffectDescRecord, partValue2) == 228 && offsetof(EffectDescRecord, partByte1) == 292 &&
                  offsetof(EffectDescRecord, partByte2) == 356 && offsetof(EffectDescRecord, partPercentage) == 420 &&
                  offsetof(EffectDescRecord, partValue3) == 484 && offsetof(EffectDescRecord, partValue4) == 548 &&
                  offsetof(EffectDescRecord, partByte3) == 612 && offsetof(EffectDescRecord, partFlag) == 628 &&
                  offsetof(EffectDescRecord, partVector) == 644 && offsetof(EffectDescRecord, partByte4) == 836 &&
                  offsetof(EffectDescRecord, effectValue1) == 852 && offsetof(EffectDescRecord, effectValue2) == 856 &&
                  offsetof(EffectDescRecord, effectValue3) == 860 && offsetof(EffectDescRecord, effectValue4) == 864 &&
                  offsetof(EffectDescRecord, effectNumbers) == 868 && offsetof(EffectDescRecord, effectByte1) == 880 &&
                  offsetof(EffectDescRecord, effectByte2) == 884 && offsetof(EffectDescRecord, effectFlag) == 888,
              "EffectDescRecord fields");
#endif

// A float converted to a signed 32-bit integer, truncated toward zero; NaN and
// values outside the range give 0x80000000 (what the game's conversion gives).
inline int32_t TruncateToInt32(float value) {
  if (!(value > -2147483904.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace gamedb
