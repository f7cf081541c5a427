// Table files parsed from crafted fixtures: the edge cases of each kind and
// the mends (64-bit size checks, text offsets, part counts, records running
// past the end, terminated names, no materials).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "db_test_support.h"
#include "gamedb/game_db.h"

using dbtest::ClearLog;
using dbtest::Fixture;
using dbtest::LogIs;
using dbtest::Span;
using gamedb::GameDB;

namespace {

class TablesTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearLog(); }
  bool Parse(bool (GameDB::*parse)(const char*, gamedb::ByteSpan), const char* fixture) {
    const std::string bytes = Fixture(std::string("dbc/") + fixture);
    return (db_.*parse)(fixture, Span(bytes));
  }
  bool ParseIdText(const char* fixture, bool longForm, gamedb::IdTextTable& table) {
    const std::string bytes = Fixture(std::string("dbc/") + fixture);
    return db_.ParseIdTextTable(fixture, Span(bytes), longForm, table);
  }
  void LoadMaterials() {
    ASSERT_TRUE(Parse(&GameDB::ParseMaterials, "matr.dbc"));
    ClearLog();
  }
  gamedb::CGameDBPack pack_;
  GameDB db_{pack_};
};

TEST_F(TablesTest, IdTextTables) {
  gamedb::IdTextTable table;
  ASSERT_TRUE(ParseIdText("rsdb_short.dbc", false, table));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_STREQ(table[1], "mesh1.q7m");
  EXPECT_STREQ(table[2], "mesh2b.q7m");  // a later item replaces the earlier one
  gamedb::IdTextTable longTable;
  ASSERT_TRUE(ParseIdText("rsdb_long.dbc", true, longTable));
  EXPECT_STREQ(longTable[(1ull << 32) | 5], "walk.q7a");
  EXPECT_STREQ(longTable[6], "run.q7a");
  EXPECT_TRUE(LogIs({}));

  struct Row {
    const char* fixture;
    bool result;
    std::string log;
  };
  const Row rows[] = {
      {"rsdb_count2_size20.dbc", false, "E:Invalid Item Count: rsdb_count2_size20.dbc"},  // 8 + 2 x 8 is 24
      {"rsdb_bad_ident.dbc", false, "E:Invalid Ident: rsdb_bad_ident.dbc"},
      {"rsdb_count0.dbc", true, ""},
      // 8 + 8 x 0x20000000 does not fit in 32 bits: the size check is not fooled.
      {"rsdb_huge_count.dbc", false, "E:Invalid Item Count: rsdb_huge_count.dbc"},
  };
  for (const Row& row : rows) {
    ClearLog();
    gamedb::IdTextTable t;
    EXPECT_EQ(ParseIdText(row.fixture, false, t), row.result) << row.fixture;
    EXPECT_TRUE(t.empty()) << row.fixture;
    EXPECT_TRUE(LogIs(row.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.log}))
        << row.fixture;
  }
}

TEST_F(TablesTest, IdTextOffsetsOutsideTheTextPartAreSkipped) {
  gamedb::IdTextTable table;
  ASSERT_TRUE(ParseIdText("rsdb_bad_offsets.dbc", false, table));
  EXPECT_EQ(table.count(1), 0u);  // points into the items
  EXPECT_EQ(table.count(2), 0u);  // points past the end
  EXPECT_STREQ(table[3], "ok");
  EXPECT_STREQ(table[4], "end");  // the file's last text has no terminator: one is appended
  EXPECT_TRUE(LogIs({"E:Invalid Text Offset: rsdb_bad_offsets.dbc, item 0 (offset 4), skipped",
                     "E:Invalid Text Offset: rsdb_bad_offsets.dbc, item 1 (offset 999), skipped"}));
}

TEST_F(TablesTest, SimpleObjects) {
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjects, "simo.dbc"));
  const gamedb::SimpleObjRecord* seven = db_.FindSimpleObj(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->partCount, 3u);  // the second record of id 7 is found
  EXPECT_EQ(seven->meshId[2], 13u);
  EXPECT_EQ(seven->textureId[2], 14u);
  EXPECT_EQ(seven->meshId[3], 0u);
  EXPECT_EQ(db_.FindSimpleObj(8)->textureId[1], 6u);
  EXPECT_EQ(db_.FindSimpleObj(9), nullptr);
  EXPECT_FALSE(Parse(&GameDB::ParseSimpleObjects, "simo_bad_ident.dbc"));
  EXPECT_TRUE(LogIs({"E:Invalid Ident: simo_bad_ident.dbc"}));
}

TEST_F(TablesTest, RecordsWithTooManyPartsOrPastTheEndAreSkipped) {
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjects, "simo_five_parts.dbc"));
  EXPECT_EQ(db_.FindSimpleObj(1), nullptr);
  ASSERT_NE(db_.FindSimpleObj(2), nullptr);  // the record after it is read
  EXPECT_EQ(db_.FindSimpleObj(2)->meshId[0], 20u);
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjects, "simo_past_end.dbc"));
  EXPECT_NE(db_.FindSimpleObj(3), nullptr);
  EXPECT_EQ(db_.FindSimpleObj(4), nullptr);
  EXPECT_TRUE(LogIs({"E:Record 0 of simo_five_parts.dbc has 5 parts (at most 4), skipped",
                     "E:Record 1 of simo_past_end.dbc runs past the file's end, skipped"}));
  LoadMaterials();
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjectsEx, "simx_five_parts.dbc"));
  EXPECT_EQ(db_.FindSimpleObjEx(50), nullptr);
  EXPECT_NE(db_.FindSimpleObjEx(51), nullptr);
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjectsEx, "simx_past_end.dbc"));
  EXPECT_EQ(db_.FindSimpleObjEx(52), nullptr);
  EXPECT_TRUE(LogIs({"E:Record 0 of simx_five_parts.dbc has 5 parts (at most 4), skipped",
                     "E:Record 0 of simx_past_end.dbc runs past the file's end, skipped"}));
}

TEST_F(TablesTest, ExtendedSimpleObjectsAndMaterialIndexes) {
  LoadMaterials();
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjectsEx, "simx.dbc"));
  const gamedb::SimpleObjExRecord* r = db_.FindSimpleObjEx(40);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->id, 40u);
  EXPECT_EQ(r->partCount, 2u);
  EXPECT_EQ(r->meshId[0], 100u);
  EXPECT_EQ(r->textureId[1], 201u);
  EXPECT_EQ(r->secondTextureId[0], 300u);
  EXPECT_EQ(r->option1[0], 1u);
  EXPECT_EQ(r->option2[0], 2u);
  EXPECT_EQ(r->option3[0], 3u);
  EXPECT_EQ(r->material[0], &db_.materials[1]);
  EXPECT_EQ(r->material[1], &db_.materials[0]);  // index 200 of 4 materials: the first
  EXPECT_EQ(r->factors[0][0], 1.0f);
  EXPECT_EQ(r->factors[0][3], 0.0f);
  EXPECT_EQ(r->material[2], nullptr);  // past the part count: 0
  EXPECT_EQ(db_.FindSimpleObjEx(41)->partCount, 0u);
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjectsEx, "sim3.dbc"));
  const gamedb::SimpleObjExRecord* s = db_.FindSimpleObjEx(42);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->factors[0][0], 0.5f);
  EXPECT_EQ(s->factors[0][2], 2.0f);
  EXPECT_EQ(s->material[0], &db_.materials[2]);
  EXPECT_TRUE(LogIs({}));
}

TEST_F(TablesTest, WithoutMaterialsPartsGetNoMaterial) {
  LoadMaterials();
  db_.Clear();  // tables released: no materials (their storage may stay)
  ASSERT_TRUE(db_.materials.empty());
  ASSERT_TRUE(Parse(&GameDB::ParseSimpleObjectsEx, "simx.dbc"));
  EXPECT_EQ(db_.FindSimpleObjEx(40)->material[0], nullptr);
  EXPECT_EQ(db_.FindSimpleObjEx(40)->material[1], nullptr);
  ASSERT_TRUE(Parse(&GameDB::ParseMeshTable, "mesh.dbc"));
  EXPECT_EQ(db_.meshTables["mesh.dbc"][7].material[0], nullptr);
  EXPECT_EQ(db_.FindMaterial("Stone"), nullptr);
  EXPECT_EQ(db_.FindMaterial(nullptr), nullptr);
}

TEST_F(TablesTest, MeshTables) {
  LoadMaterials();
  ASSERT_TRUE(Parse(&GameDB::ParseMeshTable, "mesh.dbc"));
  ASSERT_TRUE(Parse(&GameDB::ParseMeshTable, "mesx.dbc"));
  EXPECT_EQ(db_.meshTables["mesh.dbc"][7].meshId[0], 100u);
  EXPECT_EQ(db_.meshTables["mesx.dbc"][8].factors[0][3], 4.5f);
  EXPECT_FALSE(Parse(&GameDB::ParseMeshTable, "simx.dbc"));
  EXPECT_TRUE(LogIs({"E:Invalid Ident: simx.dbc"}));
}

TEST_F(TablesTest, Materials) {
  ASSERT_TRUE(Parse(&GameDB::ParseMaterials, "matr.dbc"));
  ASSERT_EQ(db_.materials.size(), 4u);
  const gamedb::MaterialRecord& stone = db_.materials[0];
  // Diffuse 0x80FF0000: red 1, green 0, blue 0, alpha 128/255.
  EXPECT_EQ(stone.diffuse[0], 1.0f);
  EXPECT_EQ(stone.diffuse[1], 0.0f);
  EXPECT_EQ(stone.diffuse[2], 0.0f);
  EXPECT_FLOAT_EQ(stone.diffuse[3], 128.0f / 255.0f);
  // Ambient 0x11223344 comes before diffuse in the file, after it in the record.
  EXPECT_FLOAT_EQ(stone.ambient[0], 0x22 / 255.0f);
  EXPECT_FLOAT_EQ(stone.ambient[3], 0x11 / 255.0f);
  EXPECT_EQ(stone.specular[1], 1.0f);
  EXPECT_EQ(stone.emissive[2], 1.0f);
  EXPECT_EQ(stone.power, 10.0f);
  // A later record with the same name takes the name.
  EXPECT_EQ(db_.FindMaterial("Stone"), &db_.materials[3]);
  // A name no material has: the material whose name sorts first.
  EXPECT_EQ(db_.FindMaterial("Nothing"), &db_.materials[1]);
  EXPECT_EQ(db_.FindMaterial(nullptr), &db_.materials[1]);
  EXPECT_TRUE(LogIs({}));
  GameDB empty{pack_};
  const std::string zero = Fixture("dbc/matr_zero.dbc");
  EXPECT_TRUE(empty.ParseMaterials("matr_zero.dbc", Span(zero)));
  const std::string huge = Fixture("dbc/matr_huge_count.dbc");
  EXPECT_FALSE(empty.ParseMaterials("matr_huge_count.dbc", Span(huge)));
  EXPECT_TRUE(empty.materials.empty());
  EXPECT_TRUE(LogIs({"E:Serious Error!!! No one material found!", "E:Invalid Item Count: matr_huge_count.dbc"}));
}

TEST_F(TablesTest, EmotionIconsAndRolePartSizes) {
  ASSERT_TRUE(Parse(&GameDB::ParseEmotionIcons, "emoi.dbc"));
  ASSERT_EQ(db_.emotionNames.size(), 3u);
  EXPECT_EQ(db_.emotionNames[0], "smile");
  EXPECT_EQ(db_.emotionNames[2], std::string(32, 'x'));  // the field has no terminator: cut at its end
  // 12 + 544 x count wraps to the file size in 32 bits.
  EXPECT_FALSE(Parse(&GameDB::ParseRoleParts, "ropt_huge_count.dbc"));
  EXPECT_TRUE(db_.roleParts.empty());
  EXPECT_TRUE(LogIs({"E:Invalid Item Count: ropt_huge_count.dbc"}));
}

}  // namespace
