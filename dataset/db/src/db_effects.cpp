// Effect description tables: "ini/3DEffect.dbc" ("EFFE", 16-byte parts) and
// "ini/3DEffect2.dbc" ("FE12", 48-byte parts, or "EFE2", 40-byte parts).
// Every record is a 66-byte head and its parts; a record with more than 16
// parts is skipped, one running past the file's end ends the table.
#include <cstring>

#include "gamedb/db_log.h"
#include "gamedb/game_db.h"

namespace gamedb {

// Reads the two effect tables through ReadTable and turns each record into a heap EffectDescRecord
// stored in effects under its name. LoadEffects calls both loaders every time and returns true
// whatever they give, and a second-file record replaces a first-file record of the same name. The
// two Parse entry points only check the ident and pick a part size; ParseEffects walks the
// records. The 16-byte part form has no value or vector fields, so those keep zero or fixed
// defaults.
bool GameDB::LoadEffects() {
  LoadEffectTable();
  LoadEffectTable2();
  return true;
}

bool GameDB::LoadEffectTable() {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  if (!ReadTable(kEffectFile, &bytes, &size)) {
    LogF(LogKind::kError, "open file %s failed.", kEffectFile);
    return false;
  }
  return ParseEffectTable(kEffectFile, ByteSpan(bytes.get(), size));
}

bool GameDB::LoadEffectTable2() {
  std::unique_ptr<uint8_t[]> bytes;
  unsigned size = 0;
  // Unlike the first table, an unreadable second table is not logged.
  if (!ReadTable(kEffect2File, &bytes, &size)) return false;
  return ParseEffectTable2(kEffect2File, ByteSpan(bytes.get(), size));
}

bool GameDB::ParseEffectTable(const char* file, ByteSpan bytes) {
  if (!bytes.Has(0, kTableHeaderSize) || bytes.U32(0) != Ident("EFFE")) {
    LogF(LogKind::kError, "Invalid Ident: %s", file);
    return false;
  }
  return ParseEffects(file, bytes, 16, false);
}

bool GameDB::ParseEffectTable2(const char* file, ByteSpan bytes) {
  // Data too short for a header gives ident 0, which matches neither form and falls through to the
  // error.
  const uint32_t ident = bytes.Has(0, kTableHeaderSize) ? bytes.U32(0) : 0;
  if (ident == Ident("FE12")) return ParseEffects(file, bytes, 48, true);
  if (ident == Ident("EFE2")) return ParseEffects(file, bytes, 40, false);
  LogF(LogKind::kError, "Invalid Ident: %s", file);
  return false;
}

bool GameDB::ParseEffects(const char* file, ByteSpan bytes, unsigned partSize, bool hasPartValues12) {
  const bool firstFormat = partSize == 16;
  const uint32_t count = bytes.U32(4);
  size_t at = kTableHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // The head and all its parts must fit, and the product is taken in 64 bits so it cannot wrap;
    // for example, 3 parts of 48 bytes need kEffectHeadSize + 144 bytes from at.
    if (!bytes.Has(at, kEffectHeadSize) ||
        !bytes.Has(at + kEffectHeadSize, uint64_t(bytes.U16(at + 32)) * partSize)) {
      LogF(LogKind::kError, "Record %u of %s runs past the file's end, skipped", i, file);
      // This ends the whole table, because each record's offset follows from the size of the one
      // before.
      break;
    }
    const size_t head = at;
    const uint32_t parts = bytes.U16(head + 32);
    // at moves past the parts before the count check, so an oversized record is stepped over
    // whole.
    at = head + kEffectHeadSize + size_t(parts) * partSize;
    if (parts > kEffectPartsMax) {
      LogF(LogKind::kError, "Record %u of %s has %u parts (at most %u), skipped", i, file, parts, kEffectPartsMax);
      continue;
    }
    auto record = std::make_unique<EffectDescRecord>();
    // Zero-filling leaves parts past partCount, and fields the format lacks, at 0.
    std::memset(record.get(), 0, sizeof(EffectDescRecord));
    std::memcpy(record->name, bytes.data + head, kRecordNameSize);
    // Forces a terminator so the map key below stops within the 32-byte field.
    record->name[kRecordNameSize - 1] = '\0';
    record->partCount = parts;
    record->effectValue1 = bytes.U32(head + 34);
    record->effectValue2 = bytes.U32(head + 38);
    record->effectValue3 = bytes.U32(head + 42);
    record->effectValue4 = bytes.U32(head + 46);
    // The head holds the name at 0-31, the part count at 32-33, four values at 34-49, three floats
    // at 50-61 truncated to integers, then single bytes at 62-64.
    for (unsigned n = 0; n < 3; ++n) record->effectNumbers[n] = TruncateToInt32(bytes.F32(head + 50 + n * 4));
    record->effectByte1 = bytes.data[head + 62];
    record->effectFlag = bytes.data[head + 63] != 0;
    record->effectByte2 = bytes.data[head + 64];
    for (uint32_t p = 0; p < parts; ++p) {
      const size_t part = head + kEffectHeadSize + size_t(p) * partSize;
      record->effectObjectId[p] = bytes.U32(part);
      record->textureId[p] = bytes.U32(part + 4);
      if (firstFormat) {
        record->partValue1[p] = 0;
        record->partValue2[p] = 2;
        // The fraction is scaled to a percentage and truncated: 0.25 gives 25 and 1.5 gives 150.
        record->partPercentage[p] = TruncateToInt32(bytes.F32(part + 8) * 100.0f);
        record->partByte1[p] = bytes.data[part + 12];
        record->partByte2[p] = bytes.data[part + 13];
        record->partFlag[p] = bytes.data[part + 14] != 0;
        record->partByte4[p] = bytes.data[part + 15];
        continue;
      }
      record->partValue3[p] = bytes.U32(part + 8);
      record->partValue4[p] = bytes.U32(part + 12);
      record->partByte3[p] = bytes.data[part + 16];
      record->partPercentage[p] = TruncateToInt32(bytes.F32(part + 20) * 100.0f);
      for (unsigned v = 0; v < 3; ++v) record->partVector[p][v] = bytes.F32(part + 24 + v * 4);
      record->partByte1[p] = bytes.data[part + 36];
      record->partByte2[p] = bytes.data[part + 37];
      record->partFlag[p] = bytes.data[part + 38] != 0;
      record->partByte4[p] = bytes.data[part + 39];
      // Only the 48-byte FE12 form carries these two values, at bytes 40-47. The 40-byte form gets
      // 0 and 2, as the 16-byte form does.
      record->partValue1[p] = hasPartValues12 ? bytes.U32(part + 40) : 0;
      record->partValue2[p] = hasPartValues12 ? bytes.U32(part + 44) : 2;
    }
    // A later record with the same name replaces and frees the earlier one.
    effects[record->name] = std::move(record);
  }
  return true;
}

}  // namespace gamedb
