// String resources: packed and text files of both widths, lookups and the
// mends (offsets inside the text part, 64-bit size check, over-long lines).
#include <gtest/gtest.h>

#include <string>

#include "db_test_support.h"
#include "gamedb/str_res.h"

using dbtest::ClearLog;
using dbtest::FixtureFolder;
using dbtest::LogIs;
using gamedb::CStrResTable;
using gamedb::CUStrResTable;

namespace {

// Path of a string-resource fixture folder.
std::string Folder(const char* name) { return FixtureFolder(std::string("strres/") + name); }

class StrResTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearLog(); }
};

// LoadDat then LoadIni on the same folder: where both files give an id, the packed text is kept.
TEST_F(StrResTest, PackedTextWinsOverTextFileAndSet) {
  CStrResTable table;
  ASSERT_TRUE(table.LoadDat(Folder("both").c_str()));
  ASSERT_TRUE(table.LoadIni(Folder("both").c_str()));
  EXPECT_TRUE(table.IsPacked());
  EXPECT_STREQ(table.Get(10426), "Arabic");
  EXPECT_STREQ(table.Get(5), "packed five");  // in both files: the packed text
  table.Set(5, "set five");
  EXPECT_STREQ(table.Get(5), "packed five");  // a Set does not change a packed id
  // A value runs to the line's end, ';' included.
  EXPECT_STREQ(table.Get(12), "Hello World;");  // everything after '='
  EXPECT_STREQ(table.Get(13), "");
  // A line with no id before '=' is stored under id 0.
  EXPECT_STREQ(table.Get(0), "14");  // "=14": atoi of nothing is 0
  // An id with no text reads back as "SE:" followed by the id.
  EXPECT_STREQ(table.Get(7), "SE:7");  // a comment line
  EXPECT_STREQ(table.Get(17), "SE:17");
  table.Set(17, "seventeen");
  // Setting null stores nothing, so id 18 still reads as missing.
  table.Set(18, nullptr);
  EXPECT_STREQ(table.Get(17), "seventeen");
  EXPECT_STREQ(table.Get(18), "SE:18");
  // Clear drops both the packed texts and the ones Set added.
  table.Clear();
  EXPECT_FALSE(table.IsPacked());
  EXPECT_STREQ(table.Get(5), "SE:5");
  EXPECT_TRUE(LogIs({}));
}

TEST_F(StrResTest, WideFilesWithAndWithoutByteOrderMark) {
  // The text file of each folder must give the same texts, whatever its byte order mark.
  for (const char* folder : {"both", "nobom", "utf8bom", "bom4"}) {
    SCOPED_TRACE(folder);
    CUStrResTable table;
    ASSERT_TRUE(table.LoadIni(Folder(folder).c_str()));
    EXPECT_EQ(std::u16string(table.Get(5)), u"ini five");
    EXPECT_EQ(std::u16string(table.Get(12)), u"Hello World;");
    EXPECT_EQ(std::u16string(table.Get(20)), u"\u00e9t\u00e9");
    EXPECT_EQ(std::u16string(table.Get(7)), u"SE:7");
  }
  CUStrResTable packed;
  ASSERT_TRUE(packed.LoadDat(Folder("both").c_str()));
  EXPECT_EQ(std::u16string(packed.Get(10426)), u"arabic");
  EXPECT_EQ(std::u16string(packed.Get(5)), u"\u4e94");
  EXPECT_EQ(std::u16string(packed.Get(99)), u"SE:99");
  EXPECT_TRUE(LogIs({}));
}

TEST_F(StrResTest, PackedFileErrors) {
  const std::string star = dbtest::kStar;
  struct Row {
    const char* folder;
    std::string log;
  };
  const Row rows[] = {
      {"nosuch", ""},
      {"zerocount", ""},
      {"badident", "E:Invalid Ident: #"},
      {"count2size20", "E:Invalid Item Count: #"},
      {"hugecount", "E:Invalid Item Count: #"},  // 8 + 8 x 0x20000000 wraps in 32 bits
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    ClearLog();
    CStrResTable table;
    EXPECT_FALSE(table.LoadDat(Folder(row.folder).c_str()));
    EXPECT_FALSE(table.IsPacked());
    const std::vector<std::string> lines = dbtest::Logged();
    if (row.log.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      // The path is the fixture folder's: compare up to the colon.
      EXPECT_EQ(lines[0].substr(0, row.log.size() - 1), row.log.substr(0, row.log.size() - 1));
    }
  }
  CStrResTable table;
  EXPECT_FALSE(table.LoadIni(Folder("nosuch").c_str()));
  const std::vector<std::string> lines = dbtest::Logged();
  ASSERT_FALSE(lines.empty());
  // rfind at position 0 returns 0 only when the line starts with the given text.
  EXPECT_EQ(lines.back().rfind("E:Error! Can't open file:", 0), 0u) << lines.back();
}

TEST_F(StrResTest, PackedOffsetsOutsideTheTextPartAreSkipped) {
  CStrResTable narrow;
  ASSERT_TRUE(narrow.LoadDat(Folder("badoffsets").c_str()));
  EXPECT_STREQ(narrow.Get(1), "SE:1");
  EXPECT_STREQ(narrow.Get(2), "SE:2");
  EXPECT_STREQ(narrow.Get(3), "good");
  CUStrResTable wide;
  ASSERT_TRUE(wide.LoadDat(Folder("badoffsets").c_str()));
  // Offset 33 in the wide table is odd, so it falls inside a code unit.
  EXPECT_EQ(std::u16string(wide.Get(2)), u"SE:2");  // not on a whole code unit
  EXPECT_EQ(std::u16string(wide.Get(3)), u"ok");     // unterminated in the file: ends inside
  const std::vector<std::string> lines = dbtest::Logged();
  // Two lines come from each table. lines[2] is left unchecked.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("item 0 (offset 4), skipped"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("item 1 (offset 999), skipped"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find("item 1 (offset 33), skipped"), std::string::npos) << lines[3];
}

TEST_F(StrResTest, RestOfAnOverLongLineIsNoLine) {
  CStrResTable narrow;
  ASSERT_TRUE(narrow.LoadIni(Folder("longline").c_str()));
  // An over-long line keeps its first 1020 characters, and its remainder is not read as a new
  // line, so id 21 hidden in it stays missing while the next real line's id 22 loads.
  EXPECT_EQ(std::string(narrow.Get(20)), std::string(1020, 'a'));
  EXPECT_STREQ(narrow.Get(21), "SE:21");
  EXPECT_STREQ(narrow.Get(22), "real");
  CUStrResTable wide;
  ASSERT_TRUE(wide.LoadIni(Folder("longline").c_str()));
  // The wide table keeps 2044 code units of the same long line.
  EXPECT_EQ(std::u16string(wide.Get(20)).size(), 2044u);
  EXPECT_EQ(std::u16string(wide.Get(21)), u"SE:21");
  EXPECT_EQ(std::u16string(wide.Get(22)), u"real");
}

}  // namespace
