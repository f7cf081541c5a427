// The packed data base: the crypt routines' known answers, Open's edge
// cases and the mends of a short header, entries outside the file and the
// required-table list's spelling.
#include <gtest/gtest.h>

#include <memory>

#include "db_test_support.h"
#include "gamedb/game_db_pack.h"
#include "gamedb/mpq_crypt.h"

using dbtest::ClearLog;
using dbtest::FixtureFolder;
using dbtest::LogIs;
using gamedb::CGameDBPack;

namespace {

TEST(MpqCrypt, KnownAnswers) {
  EXPECT_EQ(gamedb::CryptTable()[0], 0x55C636E2u);
  EXPECT_EQ(gamedb::HashString("(hash table)", 0x300), 0xC3AF3770u);
  EXPECT_EQ(gamedb::HashString("(block table)", 0x300), 0xEC83B3A3u);
  EXPECT_EQ(gamedb::HashString("ini/Material.dbc", 0), 0x9F205150u);
  EXPECT_EQ(gamedb::HashString("INI/MATERIAL.DBC", 0), 0x9F205150u);
  EXPECT_EQ(gamedb::HashString("", 0), 0x7FED7FEDu);
  // Bytes above 0x7F index the table unsigned (a signed char would index before it).
  EXPECT_NE(gamedb::HashString("\xA1\xEF", 0), gamedb::HashString("", 0));
}

class PackTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearLog(); }
  CGameDBPack pack_;
};

TEST_F(PackTest, MainPackOpensAndReadsByNameWithoutCase) {
  ASSERT_TRUE(pack_.Open(FixtureFolder("packs/main").c_str()));
  EXPECT_TRUE(LogIs({}));
  const unsigned size = pack_.GetFileSize("INI/MATERIAL.DBC");
  ASSERT_GT(size, 8u);
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  ASSERT_TRUE(pack_.ReadFile("ini/material.dbc", bytes.get(), size));
  EXPECT_EQ(memcmp(bytes.get(), "MATR", 4), 0);
  // A buffer one byte off fails with the buffer-size message and reads nothing.
  std::unique_ptr<uint8_t[]> other(new uint8_t[size + 1]());
  EXPECT_FALSE(pack_.ReadFile("ini/Material.dbc", other.get(), size + 1));
  EXPECT_EQ(other[0], 0);
  EXPECT_TRUE(LogIs({"E:Error! Need [" + std::to_string(size) + "] bytes buffer to load ini/Material.dbc"}));
  ClearLog();
  // Missing tables: an optional one is silent, a required one logged.
  EXPECT_EQ(pack_.GetFileSize("ini/3DSkeleton.dbc"), 0u);
  EXPECT_FALSE(pack_.ReadFile("ini/3DSkeleton.dbc", other.get(), 1));
  EXPECT_TRUE(LogIs({}));
  pack_.Close();
  EXPECT_FALSE(pack_.IsOpen());
  EXPECT_EQ(pack_.GetFileSize("ini/Material.dbc"), 0u);
  EXPECT_TRUE(LogIs({std::string("E:") + dbtest::kStar + "IF_NOT(m_pQ7WDBFile)" + dbtest::kStar + " in GameDBPack, #"}));
}

TEST_F(PackTest, OpenEdgeCases) {
  struct Row {
    const char* folder;
    bool opens;
    std::vector<std::string> log;
  };
  const std::string star = dbtest::kStar;
  const Row rows[] = {
      {"packs/empty", true, {}},
      {"packs/nosuch", false, {}},  // a missing file is no error
      {"packs/bad_id", false, {"E:Invalid q7.wdb FileID!"}},
      {"packs/cut_third", false, {"E:Fail to read 2 FileEntry, total 5 in q7.wdb!"}},
      // A header cut short: the assertion text, then Open fails (its fields would be undefined).
      {"packs/short_header",
       false,
       {"E:" + star +
        "ASSERT(fread(&header, 1, sizeof(Q7_GAMEDB_PACK_HEADER), pOrgFile) == sizeof(Q7_GAMEDB_PACK_HEADER)) in # "
        "line of GameDBPack" + star}},
      // An entry whose data range leaves the file is logged and left out.
      {"packs/outside",
       true,
       {"E:FileEntry 1 of q7.wdb lies outside the file (offset 4294967280, size 32), left out!",
        "E:" + star + "ASSERT(m_mapPackFileEntries.size() == header.dwFileEntryCount) in # line of GameDBPack" + star}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    ClearLog();
    CGameDBPack pack;
    EXPECT_EQ(pack.Open(FixtureFolder(row.folder).c_str()), row.opens);
    EXPECT_EQ(pack.IsOpen(), row.opens);
    EXPECT_TRUE(LogIs(row.log));
  }
}

// Open over an open pack: the pack holds the entries of the new file alone,
// and nothing at all when the new file fails (entries read before the
// failure included), so no name is ever read out of a file that lacks it.
TEST_F(PackTest, OpenLeavesNothingOfTheFileOpenBeforeNorOfAFailedOne) {
  const struct {
    const char* folder;
    bool opens;
  } rows[] = {
      {"packs/cut_third", false}, {"packs/nosuch", false}, {"packs/bad_id", false},
      {"packs/short_header", false}, {"packs/empty", true}, {"packs/outside", true},
  };
  const uint32_t material = gamedb::HashString("ini/Material.dbc", 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    CGameDBPack pack;
    ASSERT_TRUE(pack.Open(FixtureFolder("packs/main").c_str()));
    ASSERT_EQ(pack.Entries().count(material), 1u);
    EXPECT_EQ(pack.Open(FixtureFolder(row.folder).c_str()), row.opens);
    EXPECT_EQ(pack.Entries().count(material), 0u);
    if (!row.opens) {
      EXPECT_TRUE(pack.Entries().empty());
      EXPECT_FALSE(pack.IsOpen());
    }
  }
  // The same over bytes in memory: a cut entry table after the main pack.
  const std::string cut = dbtest::Fixture("packs/cut_third/ini/q7.wdb");
  ASSERT_TRUE(pack_.Open(FixtureFolder("packs/main").c_str()));
  EXPECT_FALSE(pack_.OpenBytes(dbtest::Span(cut)));
  EXPECT_TRUE(pack_.Entries().empty());
}

TEST_F(PackTest, EntryOutsideTheFileIsNotFoundTheOthersAre) {
  ASSERT_TRUE(pack_.Open(FixtureFolder("packs/outside").c_str()));
  EXPECT_EQ(pack_.GetFileSize("ini/outside.dbc"), 0u);
  EXPECT_EQ(pack_.GetFileSize("ini/good.dbc"), 4u);
}

TEST_F(PackTest, MissingRequiredTableIsReportedWhateverItsSpelling) {
  ASSERT_TRUE(pack_.Open(FixtureFolder("packs/empty").c_str()));
  EXPECT_TRUE(pack_.Entries().empty());
  struct Row {
    const char* name;
    bool reported;
  };
  const Row rows[] = {
      {"ini/Material.dbc", true},   {"ini/3dobj.dbc", true},       {"ini/3DObj.dbc", true},
      {"ini/3dtexture.dbc", true},  {"ini/3DSkeleton.dbc", false}, {"ini/3deffect2.dbc", false},
      {"ini/unlisted.dbc", false},  {"ini/rolepart.dbc", true},
  };
  for (const Row& row : rows) {
    ClearLog();
    EXPECT_EQ(pack_.GetFileSize(row.name), 0u);
    EXPECT_TRUE(LogIs(row.reported ? std::vector<std::string>{std::string("E:ERROR: Can not find ") + row.name +
                                                               " in q7.wdb"}
                                   : std::vector<std::string>{}))
        << row.name;
  }
  ClearLog();
  EXPECT_EQ(pack_.GetFileSize(nullptr), 0u);
  EXPECT_TRUE(LogIs({std::string("E:") + dbtest::kStar + "IF_NOT(pszDBFileName)" + dbtest::kStar + " in GameDBPack, #"}));
}

TEST_F(PackTest, OpenBytesReadsThePackFromMemory) {
  const std::string bytes = dbtest::Fixture("packs/main/ini/q7.wdb");
  ASSERT_TRUE(pack_.OpenBytes(dbtest::Span(bytes)));
  EXPECT_GT(pack_.GetFileSize("ini/RolePart.dbc"), 12u);
}

}  // namespace
