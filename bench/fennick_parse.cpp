// The data-base layer's loading: every table of a generated data base
// (200,000 mesh, texture and effect ids, 50,000 simple objects, 10,000
// effects, 500 role parts with their mesh and text tables) read out of
// ini/q7.wdb in the data set's order, against a bare loop in the same run
// that reads the same pack bytes and inserts the same keys into the same
// kinds of ordered maps without any checks. Best of three each.
//   BENCH_FENNICK_FOLDER: the folder holding ini/q7.wdb (made by scripts/bench)
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "gamedb/db_log.h"
#include "gamedb/game_db.h"
#include "gamedb/mpq_crypt.h"

namespace gamedb {
// An empty body here means the timed loads spend nothing on writing log lines.
void DbLog(LogKind, const char*) {}  // the benchmark drops log lines
}  // namespace gamedb

namespace {

using gamedb::ByteSpan;

// Times opening the pack, loading every packed table and closing it; returns -1 only when the pack
// cannot open, and then *keys is left untouched.
double Ours(const std::string& folder, size_t* keys) {
  const double start = bench::Now();
  gamedb::CGameDBPack pack;
  if (!pack.Open(folder.c_str())) return -1;
  gamedb::GameDB db(pack);
  db.LoadPackedTables();
  pack.Close();
  // The clock stops before the keys are counted, so the count costs no time; the nine sizes summed
  // match the nine Bare sums, so main can compare them.
  const double took = bench::Now() - start;
  *keys = db.currentSet->meshes.size() + db.currentSet->effects.size() + db.currentSet->textures.size() +
          db.simpleObjects.size() + db.simpleObjectsEx.size() + db.effects.size() + db.roleParts.size() +
          db.meshTables.size() + db.textTables.size();
  return took;
}

// The bare peer: the whole file read, the entry table deciphered, and each
// table's keys inserted as they come.
struct BareTables {
  // Mesh, effect-object and texture ids, in that order, each mapped to a pointer into the read
  // file bytes, so these pointers are valid only while Bare's vector lives.
  std::map<uint64_t, const char*> ids[3];
  std::map<uint32_t, std::unique_ptr<gamedb::SimpleObjRecord>> simple;
  std::map<uint32_t, gamedb::SimpleObjExRecord> simpleEx;
  std::map<std::string, std::unique_ptr<gamedb::EffectDescRecord>> effects;
  // Filled with empty records; only materialNames keeps read data, and neither is counted in the
  // keys.
  std::vector<gamedb::MaterialRecord> materials;
  std::map<std::string, size_t> materialNames;
  // A role part's name mapped to its mesh table name and its text table name.
  std::map<std::string, std::pair<std::string, std::string>> roleParts;
  // Keyed by mesh table name, so role parts naming the same table share one entry.
  std::map<std::string, std::map<uint32_t, gamedb::MeshPartRecord>> meshTables;
  std::map<std::string, std::map<uint64_t, const char*>> textTables;
  // Names from the section after the role part items; not counted in the keys.
  std::set<std::string> names;
};

// Reads the whole pack in 64 KiB pieces, then walks it at fixed offsets: the header word at byte 8
// gives the entry table's start and the word at 12 its count; -1 when the file cannot open.
double Bare(const std::string& folder, size_t* keys) {
  const double start = bench::Now();
  const std::string path = folder + "\\ini/q7.wdb";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return -1;
  std::vector<uint8_t> all;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) all.insert(all.end(), chunk, chunk + got);
  std::fclose(file);
  const ByteSpan pack(all.data(), all.size());
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> entries;
  // Each entry is 84 bytes (21 words), deciphered on a copy with the pack key; word 0 is the name
  // hash, word 1 the table's offset, word 3 its size. Entry 2 starts at U32(8) + 168.
  for (uint32_t i = 0, at = pack.U32(8); i < pack.U32(12); ++i, at += 84) {
    uint32_t words[21];
    std::memcpy(words, all.data() + at, sizeof words);
    gamedb::DecryptBlock(words, 21, gamedb::kPackEntryKey);
    entries[words[0]] = {words[1], words[3]};
  }
  // Finds a table by the hash of its name; an absent table gives a default ByteSpan.
  auto table = [&](const char* name) {
    auto e = entries.find(gamedb::HashString(name, 0));
    return e == entries.end() ? ByteSpan() : ByteSpan(all.data() + e->second.first, e->second.second);
  };
  BareTables t;
  // Item count at byte 4, items from byte 8, itemSize bytes each: the first word is the key, the
  // last an offset within the table to its string. With itemSize 8, item 2 has its key at 24 and
  // its offset at 28.
  auto ids = [&](ByteSpan b, size_t itemSize, std::map<uint64_t, const char*>& m) {
    const uint32_t n = b.U32(4);
    for (uint32_t i = 0; i < n; ++i) {
      const size_t at = 8 + i * itemSize;
      m[b.U32(at)] = reinterpret_cast<const char*>(b.data + b.U32(at + itemSize - 4));
    }
  };
  ids(table(gamedb::kMeshTableFile), 8, t.ids[0]);
  ids(table(gamedb::kEffectObjectTableFile), 8, t.ids[1]);
  ids(table(gamedb::kTextureTableFile), 8, t.ids[2]);
  // Materials are 52-byte items from byte 8, each beginning with its name.
  ByteSpan m = table(gamedb::kMaterialFile);
  for (uint32_t i = 0; i < m.U32(4); ++i) {
    t.materials.push_back(gamedb::MaterialRecord{});
    t.materialNames[reinterpret_cast<const char*>(m.data + 8 + i * 52)] = i;
  }
  ByteSpan s = table(gamedb::kSimpleObjFile);
  // Items vary in length: id and part count, then 8 bytes a part whose first word is the mesh id;
  // 3 parts put the next item 32 bytes on.
  for (uint32_t i = 0, at = 8; i < s.U32(4); ++i) {
    auto r = std::make_unique<gamedb::SimpleObjRecord>();
    r->id = s.U32(at);
    r->partCount = s.U32(at + 4);
    for (uint32_t p = 0; p < r->partCount; ++p) r->meshId[p] = s.U32(at + 8 + p * 8);
    at += 8 + r->partCount * 8;
    t.simple[r->id] = std::move(r);
  }
  ByteSpan x = table(gamedb::kSimpleObjExFile);
  // Same layout as the simple objects but 16 bytes a part.
  for (uint32_t i = 0, at = 8; i < x.U32(4); ++i) {
    gamedb::SimpleObjExRecord r{};
    r.id = x.U32(at);
    r.partCount = x.U32(at + 4);
    for (uint32_t p = 0; p < r.partCount; ++p) r.meshId[p] = x.U32(at + 8 + p * 16);
    at += 8 + r.partCount * 16;
    t.simpleEx[r.id] = r;
  }
  ByteSpan f = table(gamedb::kEffectFile);
  // A 32-byte name, a 16-bit part count at 32, then parts from byte 66 at 16 bytes each; the
  // record is zeroed first so every field not read is 0.
  for (uint32_t i = 0, at = 8; i < f.U32(4); ++i) {
    auto r = std::make_unique<gamedb::EffectDescRecord>();
    std::memset(r.get(), 0, sizeof *r);
    std::memcpy(r->name, f.data + at, 32);
    r->partCount = f.U16(at + 32);
    for (uint32_t p = 0; p < r->partCount; ++p) r->effectObjectId[p] = f.U32(at + 66 + p * 16);
    at += 66 + r->partCount * 16;
    t.effects[r->name] = std::move(r);
  }
  // Role count at byte 4, name count at 8, items from 12 at 544 bytes: the name at 0, the mesh
  // table name at 32, the text table name at 288.
  ByteSpan rp = table(gamedb::kRolePartFile);
  for (uint32_t i = 0; i < rp.U32(4); ++i) {
    const char* item = reinterpret_cast<const char*>(rp.data + 12 + i * 544);
    auto& entry = t.roleParts[item];
    entry = {item + 32, item + 288};
    // Each mesh or text table is parsed once, however many role parts name it.
    if (!t.meshTables.count(entry.first)) {
      ByteSpan mt = table(entry.first.c_str());
      auto& mesh = t.meshTables[entry.first];
      // Items of an 8-byte head and 16 bytes a part; only the id and part count are kept.
      for (uint32_t k = 0, at = 8; k < mt.U32(4); ++k) {
        gamedb::MeshPartRecord r{};
        r.partCount = mt.U32(at + 4);
        mesh[mt.U32(at)] = r;
        at += 8 + r.partCount * 16;
      }
    }
    if (!t.textTables.count(entry.second)) ids(table(entry.second.c_str()), 12, t.textTables[entry.second]);
  }
  // The names section follows the role items: 36-byte items with the string at 4, so with 500
  // roles it starts at byte 12 + 272,000.
  const uint32_t roles = rp.U32(4);
  for (uint32_t i = 0; i < rp.U32(8); ++i) {
    t.names.insert(reinterpret_cast<const char*>(rp.data + 12 + roles * 544 + i * 36 + 4));
  }
  const double took = bench::Now() - start;
  *keys = t.ids[0].size() + t.ids[1].size() + t.ids[2].size() + t.simple.size() + t.simpleEx.size() +
          t.effects.size() + t.roleParts.size() + t.meshTables.size() + t.textTables.size();
  return took;
}

}  // namespace

// Skips with success when the folder is unset; otherwise alternates the two loads three times,
// keeping the fastest of each.
int main() {
  const std::string folder = bench::Env("BENCH_FENNICK_FOLDER");
  if (folder.empty()) {
    std::printf("info fennick_parse skipped (BENCH_FENNICK_FOLDER not set)\n");
    return 0;
  }
  double ours = 1e9, bare = 1e9;
  size_t ourKeys = 0, bareKeys = 0;
  for (int round = 0; round < 3; ++round) {
    const double o = Ours(folder, &ourKeys);
    const double b = Bare(folder, &bareKeys);
    // Ours also gives -1 when the pack cannot open, so either failure is reported as an unopenable
    // file.
    if (o < 0 || b < 0) {
      std::printf("info fennick_parse cannot open %s\\ini/q7.wdb\n", folder.c_str());
      return 1;
    }
    ours = std::min(ours, o);
    bare = std::min(bare, b);
  }
  // The key counts come from the last round and show both sides read the same tables.
  if (ourKeys != bareKeys) {
    std::printf("info fennick_parse key counts differ: ours %zu, bare %zu\n", ourKeys, bareKeys);
    return 1;
  }
  std::printf("info fennick_parse_ms ours %.1f bare %.1f keys %zu\n", ours * 1000, bare * 1000, ourKeys);
  std::printf("ratio fennick_parse %.3f goal 0.5\n", bare / ours);
  return 0;
}
