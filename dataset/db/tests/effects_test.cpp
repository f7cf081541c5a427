// Effect description tables: the three part formats, conversions, the
// 16-part limit and the name a description is keyed by.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "db_test_support.h"
#include "gamedb/game_db.h"

using dbtest::ClearLog;
using dbtest::Fixture;
using dbtest::LogIs;
using dbtest::Span;
using gamedb::EffectDescRecord;
using gamedb::GameDB;

namespace {

// Each test starts with an empty log. The tables come only from fixture bytes handed to Parse,
// since pack_ is never opened here.
class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearLog(); }
  // Taking a member pointer lets one helper drive both ParseEffectTable and ParseEffectTable2. The
  // fixture's file name is passed as the table name, which is the name the log lines quote.
  bool Parse(bool (GameDB::*parse)(const char*, gamedb::ByteSpan), const char* fixture) {
    const std::string bytes = Fixture(std::string("dbc/") + fixture);
    return (db_.*parse)(fixture, Span(bytes));
  }
  gamedb::CGameDBPack pack_;
  // db_ is built from pack_, so pack_ must be declared first: members are initialized in
  // declaration order.
  GameDB db_{pack_};
};

// Truncation is toward zero, so -0.9 gives 0. 2147483520 is the largest float below 2^31 and is
// kept. 2^31 and beyond, values below -2^31, NaN and infinity all give INT32_MIN, the same result
// as -2^31 itself.
TEST(TruncateToInt32, TruncatesTowardZeroAndMarksOutOfRange) {
  struct Row {
    float in;
    int32_t out;
  };
  const Row rows[] = {
      {25.5f, 25},       {-150.0f, -150},         {-0.9f, 0},           {2147483520.0f, 2147483520},
      {-2147483648.0f, INT32_MIN}, {2147483648.0f, INT32_MIN}, {-2147483904.0f, INT32_MIN},
      {3e9f, INT32_MIN}, {-3e9f, INT32_MIN},      {NAN, INT32_MIN},     {INFINITY, INT32_MIN},
  };
  for (const Row& row : rows) EXPECT_EQ(gamedb::TruncateToInt32(row.in), row.out) << row.in;
}

TEST_F(EffectsTest, FirstFormat) {
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable, "effe.dbc"));
  const EffectDescRecord* fire = db_.FindEffectDesc("Fire");
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->partCount, 2u);
  EXPECT_EQ(fire->effectObjectId[0], 11u);
  EXPECT_EQ(fire->textureId[1], 22u);
  // A percentage is the stored value times 100, truncated: 0.255 gives 25.5, which truncates to
  // 25, and -1.5 gives -150.
  EXPECT_EQ(fire->partPercentage[0], 25);    // 0.255
  EXPECT_EQ(fire->partPercentage[1], -150);  // -1.5
  EXPECT_EQ(fire->partValue1[0], 0u);
  EXPECT_EQ(fire->partValue2[0], 2u);
  EXPECT_EQ(fire->partByte1[0], 1u);
  EXPECT_EQ(fire->partByte2[0], 2u);
  EXPECT_TRUE(fire->partFlag[0]);
  EXPECT_FALSE(fire->partFlag[1]);
  EXPECT_EQ(fire->partByte4[0], 4u);
  EXPECT_EQ(fire->effectValue1, 1u);
  EXPECT_EQ(fire->effectValue4, 4u);
  EXPECT_EQ(fire->effectNumbers[0], 1);
  EXPECT_EQ(fire->effectNumbers[1], -2);
  EXPECT_EQ(fire->effectNumbers[2], 3);
  EXPECT_EQ(fire->effectByte1, 5u);
  EXPECT_TRUE(fire->effectFlag);
  EXPECT_EQ(fire->effectByte2, 6u);
  // GetEffectDesc returns the stored record's address as an integer; an unknown name gives 0.
  EXPECT_EQ(db_.GetEffectDesc("Fire"), reinterpret_cast<uintptr_t>(fire));
  EXPECT_EQ(db_.GetEffectDesc("None"), 0u);
  EXPECT_EQ(db_.FindEffectDesc(nullptr), nullptr);
  EXPECT_TRUE(LogIs({}));
}

TEST_F(EffectsTest, LaterFormatsReplaceAndKeepTheirDefaults) {
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable, "effe.dbc"));
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable2, "fe12.dbc"));
  const EffectDescRecord* both = db_.FindEffectDesc("Both");
  // Order matters here: fe12.dbc is parsed after effe.dbc, so its "Both" replaces the earlier one.
  ASSERT_NE(both, nullptr);  // named in both files: the second file's values
  EXPECT_EQ(both->effectObjectId[0], 31u);
  EXPECT_EQ(both->partValue1[0], 91u);
  EXPECT_EQ(both->partValue2[0], 92u);
  EXPECT_EQ(both->partValue3[0], 51u);
  EXPECT_EQ(both->partValue4[0], 61u);
  EXPECT_EQ(both->partByte3[0], 71u);
  EXPECT_EQ(both->partPercentage[0], 50);
  EXPECT_EQ(both->partVector[0][2], 3.0f);
  EXPECT_EQ(both->partByte1[0], 81u);
  EXPECT_TRUE(both->partFlag[0]);
  EXPECT_EQ(both->effectValue1, 7u);
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable2, "efe2.dbc"));
  const EffectDescRecord* ice = db_.FindEffectDesc("Ice");
  ASSERT_NE(ice, nullptr);
  // These part values match the 0 and 2 that effe.dbc's Fire part holds.
  EXPECT_EQ(ice->partValue1[0], 0u);  // like a first-format part
  EXPECT_EQ(ice->partValue2[0], 2u);
  EXPECT_EQ(ice->partValue3[0], 51u);
  // An ident of neither kind leaves the descriptions in place.
  EXPECT_FALSE(Parse(&GameDB::ParseEffectTable2, "effect2_bad_ident.dbc"));
  EXPECT_NE(db_.FindEffectDesc("Fire"), nullptr);
  // The reverse also fails: ParseEffectTable rejects the ident that ParseEffectTable2 accepted in
  // fe12.dbc. Each rejection logs the table name it was given.
  EXPECT_FALSE(Parse(&GameDB::ParseEffectTable, "fe12.dbc"));
  EXPECT_TRUE(LogIs({"E:Invalid Ident: effect2_bad_ident.dbc", "E:Invalid Ident: fe12.dbc"}));
}

TEST_F(EffectsTest, MendsPartLimitEndAndRange) {
  // A record claiming 17 parts is skipped, but parsing goes on: Parse still returns true and the
  // record after it, "After", loads.
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable, "effe_seventeen_parts.dbc"));
  EXPECT_EQ(db_.FindEffectDesc("Many"), nullptr);
  ASSERT_NE(db_.FindEffectDesc("After"), nullptr);
  EXPECT_EQ(db_.FindEffectDesc("After")->effectObjectId[0], 2u);
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable, "effe_past_end.dbc"));
  EXPECT_EQ(db_.FindEffectDesc("Cut"), nullptr);
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable, "effe_out_of_range.dbc"));
  const EffectDescRecord* range = db_.FindEffectDesc("Range");
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->effectNumbers[0], INT32_MIN);  // NaN
  EXPECT_EQ(range->effectNumbers[1], INT32_MIN);  // 3e9
  EXPECT_EQ(range->effectNumbers[2], INT32_MIN);  // -3e9
  EXPECT_EQ(range->partPercentage[0], INT32_MIN);
  // 3e7 times 100 is 3e9, past INT32_MAX, so it becomes INT32_MIN like the other out-of-range
  // values.
  EXPECT_EQ(range->partPercentage[1], INT32_MIN);  // 3e7 x 100
  EXPECT_TRUE(LogIs({"E:Record 0 of effe_seventeen_parts.dbc has 17 parts (at most 16), skipped",
                     "E:Record 0 of effe_past_end.dbc runs past the file's end, skipped"}));
}

TEST_F(EffectsTest, NamesAreAlwaysTerminated) {
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable, "effe_long_name.dbc"));
  const std::string name(31, 'N');
  ASSERT_NE(db_.FindEffectDesc(name.c_str()), nullptr);
  EXPECT_EQ(strlen(db_.FindEffectDesc(name.c_str())->name), 31u);
  // A record handed in with an unterminated name is keyed by its terminated name.
  EffectDescRecord record;
  // Filling every byte with 'Q' leaves the name without a terminator; the stored copy keeps 31 of
  // them and a '\0'.
  memset(&record, 'Q', sizeof record);
  record.partCount = 1;
  db_.AddEffectDesc(&record);
  const std::string key(31, 'Q');
  EffectDescRecord* stored = db_.FindEffectDesc(key.c_str());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->name[31], '\0');
  EXPECT_EQ(stored->partCount, 1u);
}

TEST_F(EffectsTest, AddEffectDescReplacesALoadedOne) {
  ASSERT_TRUE(Parse(&GameDB::ParseEffectTable, "effe.dbc"));
  // A copy of the loaded record. Found differs from &record, so AddEffectDesc stores its own copy
  // rather than the caller's object. A null record is ignored.
  EffectDescRecord record = *db_.FindEffectDesc("Fire");
  record.effectValue1 = 77;
  db_.AddEffectDesc(&record);
  db_.AddEffectDesc(nullptr);
  EffectDescRecord* found = db_.FindEffectDesc("Fire");
  ASSERT_NE(found, nullptr);
  EXPECT_NE(found, &record);
  EXPECT_EQ(found->effectValue1, 77u);
}

}  // namespace
