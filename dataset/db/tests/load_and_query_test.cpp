// The loaders in the data set's order over the fixture pack, and the lookups
// the data set's queries forward to.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "gamedb/game_db.h"
#include "gamedb/my_ini.h"

using dbtest::ClearLog;
using dbtest::FixtureFolder;
using dbtest::LogIs;
using gamedb::GameDB;

namespace {

// Loads everything once per test: it opens the main fixture pack, runs the packed-table loaders,
// reads the immediate lists from an ini file, then closes the pack. Every query below therefore
// runs on the loaded tables with the pack closed.
class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearLog();
    ASSERT_TRUE(pack_.Open(FixtureFolder("packs/main").c_str()));
    db_.LoadPackedTables();
    gamedb::LoadImmediateLists(FixtureFolder("ini/immediate.ini").c_str(), db_.immediateLists);
    pack_.Close();
  }
  gamedb::CGameDBPack pack_;
  GameDB db_{pack_};
};

TEST_F(LoadTest, EveryTableOfTheDataBase) {
  // The role part naming a missing mesh table and text table: the long-form
  // loader's debugger line; nothing else is logged.
  EXPECT_TRUE(LogIs({"D:Fail to open role/missing.txt"}));
  ASSERT_NE(db_.currentSet, nullptr);
  EXPECT_EQ(db_.currentLevel, 0);
  EXPECT_STREQ(db_.currentSet->meshes.at(2), "mesh2.q7m");
  EXPECT_STREQ(db_.currentSet->effects.at(11), "fx11.q7e");
  EXPECT_STREQ(db_.currentSet->textures.at(21), "tex21.dds");
  // The current set points at db_'s own role-part table, not a copy.
  EXPECT_EQ(db_.currentSet->roleParts, &db_.roleParts);
  EXPECT_STREQ(db_.scenes.at(31), "scene31.q7s");
  EXPECT_STREQ(db_.objectProps.at(1), "alpha=1");
  EXPECT_EQ(db_.materials.size(), 4u);
  EXPECT_NE(db_.FindSimpleObj(7), nullptr);
  // The second material is a pointer to the first entry of db_.materials itself.
  EXPECT_EQ(db_.FindSimpleObjEx(40)->material[1], &db_.materials[0]);
  EXPECT_NE(db_.FindEffectDesc("Fire"), nullptr);
  EXPECT_EQ(db_.FindEffectDesc("Both")->partValue1[0], 91u);  // "ini/3DEffect2.dbc" wins
  EXPECT_EQ(db_.emotionNames.size(), 3u);
  // Two role parts naming the same mesh table load it once.
  EXPECT_EQ(db_.meshTables.size(), 2u);
  // Three text tables, counting the empty one kept for the name that failed to open.
  EXPECT_EQ(db_.textTables.size(), 3u);  // the missing one stays as an empty table
  EXPECT_TRUE(db_.textTables.at("role/missing.txt").empty());
}

TEST_F(LoadTest, Lookups) {
  EXPECT_STREQ(db_.GetSoundFileName(41), "sound41.wav");
  EXPECT_EQ(db_.GetSoundFileName(42), nullptr);
  // An entry holding an empty text gives "", while a missing entry gives nullptr. An unknown part,
  // a part lacking that entry and a null name also give nullptr.
  EXPECT_STREQ(db_.GetRolePartText("Body", 5, 1), "body_walk.q7a");
  EXPECT_STREQ(db_.GetRolePartText("Body", 6, 0), "");
  EXPECT_STREQ(db_.GetRolePartText("Arm", 6, 0), "arm_run.q7a");
  EXPECT_EQ(db_.GetRolePartText("Body", 5, 0), nullptr);
  EXPECT_EQ(db_.GetRolePartText("Nobody", 5, 1), nullptr);
  EXPECT_EQ(db_.GetRolePartText("Leg", 5, 1), nullptr);
  EXPECT_EQ(db_.GetRolePartText(nullptr, 5, 1), nullptr);
  const gamedb::MeshPartRecord* item = db_.FindRolePartItem("Arm", 7);
  ASSERT_NE(item, nullptr);
  // Two parts sharing one mesh table return the very same record.
  EXPECT_EQ(item, db_.FindRolePartItem("Body", 7));  // the shared mesh table
  EXPECT_EQ(item->meshId[0], 100u);
  EXPECT_EQ(db_.FindRolePartItem("Head", 9)->factors[0][3], 0.5f);
  EXPECT_EQ(db_.FindRolePartItem("Head", 7), nullptr);
  EXPECT_EQ(db_.FindRolePartItem("Leg", 7), nullptr);
  EXPECT_EQ(db_.FindRolePartItem(nullptr, 7), nullptr);
  EXPECT_TRUE(db_.IsPhysicsLoadName("Cape"));
  EXPECT_TRUE(db_.IsPhysicsLoadName("Body"));
  EXPECT_FALSE(db_.IsPhysicsLoadName("Arm"));
  EXPECT_FALSE(db_.IsPhysicsLoadName(nullptr));
}

TEST_F(LoadTest, RolePartNames) {
  const char* names[8] = {};
  // Writes at most max names and returns how many it wrote. Slots past that are untouched, so
  // names[2] stays null. The names come out with Arm and Body first and Zed fifth.
  EXPECT_EQ(db_.GetRolePartNames(names, 2), 2u);  // five role parts, max 2
  EXPECT_STREQ(names[0], "Arm");
  EXPECT_STREQ(names[1], "Body");
  EXPECT_EQ(names[2], nullptr);
  EXPECT_EQ(db_.GetRolePartNames(names, 8), 5u);
  EXPECT_STREQ(names[4], "Zed");
  EXPECT_EQ(db_.GetRolePartNames(names, 0), 0u);
}

TEST_F(LoadTest, ImmediateLists) {
  EXPECT_TRUE(db_.IsImmediate("mesh", 5, 0));
  // Only the word ";comment" is skipped here, so the words after it on the same line still count.
  EXPECT_TRUE(db_.IsImmediate("mesh", 6, 0));  // only the word ";comment" is skipped
  EXPECT_FALSE(db_.IsImmediate("mesh", 7, 0));
  EXPECT_FALSE(db_.IsImmediate("texture", 5, 0));
  // The two 32-bit halves form one 64-bit number, low then high: 5 + 1 x 2^32 = 4294967301.
  // Likewise 0xFFFFFFFE with high 0xFFFFFFFF is -2.
  EXPECT_TRUE(db_.IsImmediate("scene", 5, 1));  // 4294967301
  EXPECT_TRUE(db_.IsImmediate("scene", 0xFFFFFFFE, 0xFFFFFFFF));  // -2
  EXPECT_FALSE(db_.IsImmediate(nullptr, 5, 0));
  EXPECT_EQ(db_.immediateLists.at("Fast"), (std::set<int64_t>{1, 2, 3}));
}

// Over an empty pack every loader fails. A table missing from the pack logs "Can not find" and
// then the loader's own line; the materials loader adds a third line.
TEST(LoadWithoutPack, LoadersFindNothing) {
  ClearLog();
  gamedb::CGameDBPack pack;
  ASSERT_TRUE(pack.Open(FixtureFolder("packs/empty").c_str()));
  GameDB db{pack};
  // The Ex loader logs nothing, so the expected log below holds only the later loaders' lines.
  EXPECT_FALSE(db.LoadSimpleObjectsEx());  // missing: no message
  EXPECT_TRUE(LogIs({}));
  EXPECT_FALSE(db.LoadSimpleObjects());
  EXPECT_FALSE(db.LoadMaterials());
  EXPECT_FALSE(db.LoadEmotionIcons());
  EXPECT_FALSE(db.LoadRoleParts());
  EXPECT_FALSE(db.LoadEffectTable());
  EXPECT_FALSE(db.LoadEffectTable2());
  EXPECT_FALSE(db.LoadMeshTable("role/body.mesh"));
  gamedb::IdTextTable table;
  EXPECT_FALSE(db.LoadIdTextTable("ini/sound.dbc", table));
  EXPECT_FALSE(db.LoadIdTextTable(nullptr, table));
  // Neither LoadEffectTable2, LoadMeshTable nor either LoadIdTextTable call adds a line.
  EXPECT_TRUE(LogIs({"E:ERROR: Can not find ini/3DSimpleObj.dbc in q7.wdb", "E:open file ini/3DSimpleObj.dbc failed.",
                     "E:ERROR: Can not find ini/Material.dbc in q7.wdb", "E:Fail to open ini/Material.dbc",
                     "E:Serious Error!!! Material config not found!",
                     "E:ERROR: Can not find ini/EmotionIco.dbc in q7.wdb", "E:error on open ini/EmotionIco.dbc.",
                     "E:ERROR: Can not find ini/RolePart.dbc in q7.wdb", "E:open file ini/RolePart.dbc failed.",
                     "E:ERROR: Can not find ini/3DEffect.dbc in q7.wdb", "E:open file ini/3DEffect.dbc failed."}));
}

}  // namespace
