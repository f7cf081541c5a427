// The ini readers: CMyIni's grammar and lookups, the language fonts, mesh
// detail levels and immediate lists, and the mends (names never formats,
// bounded scans, over-long lines).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_test_support.h"
#include "gamedb/my_ini.h"

using dbtest::ClearLog;
using dbtest::FixtureFolder;
using dbtest::LogIs;
using gamedb::CMyIni;

namespace {

std::string IniPath(const char* name) { return FixtureFolder(std::string("ini/") + name); }

class MyIniTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearLog(); }
};

TEST_F(MyIniTest, Grammar) {
  CMyIni ini(false);
  ASSERT_TRUE(ini.Load(IniPath("myini.ini").c_str()));
  struct Row {
    const char* section;
    const char* key;
    const char* value;  // null: missing
  };
  const Row rows[] = {
      {"S", "name", "Tom"},     // value cut at the blank; trailing blanks of the key removed
      {"S", "x", nullptr},      // ";x=1" and "/x=1" are comments
      {"S", "n2", "v"},         // leading blanks and tabs skipped, cut at ';'... or blank
      {"S", "empty", ""},
      {"S", "  lead", nullptr},  // a line beginning with a blank is no key line
      {"S", "\\x", nullptr},
      {"A", "a", nullptr},      // a section given twice keeps only its last occurrence
      {"A", "c", "3"},
      {"B", "b", "2"},
      {"", "k", "v"},           // "[]" names the empty section
      {"none", "x", nullptr},
  };
  for (const Row& row : rows) {
    const char* value = ini.GetString(row.section, row.key);
    if (row.value) {
      ASSERT_NE(value, nullptr) << row.section << "/" << row.key;
      EXPECT_STREQ(value, row.value) << row.section << "/" << row.key;
    } else {
      EXPECT_EQ(value, nullptr) << row.section << "/" << row.key;
    }
  }
  EXPECT_EQ(ini.GetInt("A", "c"), 3);
  EXPECT_EQ(ini.GetInt("S", "name"), 0);
  EXPECT_EQ(ini.Sections().count(gamedb::CMyString::Text("x")), 0u);  // "x=1" before any section is ignored
  std::vector<std::string> names;
  for (ini.FirstSection(); const char* name = ini.GetSectionName(); ini.NextSection()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "A", "B", "S"}));
  EXPECT_TRUE(LogIs({}));
}

TEST_F(MyIniTest, MissesAreLoggedOnlyWithTheFlag) {
  const std::string path = IniPath("myini.ini");
  CMyIni* logging = gamedb::CreateMyIni(path.c_str(), true);
  ASSERT_NE(logging, nullptr);
  EXPECT_EQ(logging->GetString("none", "x"), nullptr);
  EXPECT_EQ(logging->GetInt("S", "none"), 0);
  EXPECT_EQ(logging->GetString(nullptr, "x"), nullptr);
  const std::string star = dbtest::kStar;
  EXPECT_TRUE(LogIs({"E:section[none] not found in " + path + "!", "E:section[S], index[none] not found in " + path + "!",
                     "E:" + star + "IF_NOT(pszSection && pszIndex)" + star + " in MyIni, #"}));
  delete logging;
  ClearLog();
  EXPECT_EQ(gamedb::CreateMyIni(IniPath("nosuch.ini").c_str(), true), nullptr);
  EXPECT_EQ(gamedb::CreateMyIni(nullptr, true), nullptr);
  EXPECT_TRUE(LogIs({"E:" + star + "IF_NOT(pszIniFile)" + star + " in MyIni, #"}));
}

TEST_F(MyIniTest, RestOfAnOverLongLineIsNoLine) {
  CMyIni ini(false);
  ASSERT_TRUE(ini.Load(IniPath("myini_longline.ini").c_str()));
  EXPECT_EQ(ini.GetString("S", "fake"), nullptr);
  ASSERT_NE(ini.GetString("S", "real"), nullptr);
  EXPECT_STREQ(ini.GetString("S", "real"), "2");
}

TEST_F(MyIniTest, FormattingConstructor) {
  EXPECT_EQ(gamedb::CMyString("Lang%d", 3), "Lang3");
  EXPECT_EQ(gamedb::CMyString(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(gamedb::CMyString::Text("%n%s"), "%n%s");
}

struct FontCall {
  std::string style, font;
  unsigned first, second;
  bool operator==(const FontCall& o) const {
    return style == o.style && font == o.font && first == o.first && second == o.second;
  }
};

void CollectFont(void* context, const char* style, const char* font, unsigned first, unsigned second) {
  static_cast<std::vector<FontCall>*>(context)->push_back(FontCall{style, font, first, second});
}

TEST_F(MyIniTest, LanguageFonts) {
  std::vector<FontCall> calls;
  gamedb::LoadLanguageFonts(IniPath("languagedesc.ini").c_str(), CollectFont, &calls);
  // The section whose name holds conversions is looked up as a plain name;
  // a font name longer than its field is cut, never written past it.
  const std::vector<FontCall> expected = {
      {"%n%n%n%n%s%s", "Tahoma", 3, 0x30},
      {"Normal", "Arial", 1, 0x10},  // Lang1 has no font name: skipped
      {"Wide", std::string(255, 'F'), 4, 0x40},
  };
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(LogIs({}));
  calls.clear();
  gamedb::LoadLanguageFonts(IniPath("nosuch.ini").c_str(), CollectFont, &calls);
  EXPECT_TRUE(calls.empty());
}

TEST_F(MyIniTest, AHugeLanguageCountVisitsOnlyTheLangKeysThatExist) {
  // Counting to the stated Count, or to a key near INT_MAX, would look up two
  // billion missing keys. "Lang01" is not a key "Lang%d" spells; Lang9 is past Count in [Small].
  const std::string text =
      "[Huge]\r\nCount=2147483647\r\nLang2147483646=0x3,0x30,Far\r\nLang2=0x2,0x20,Tahoma\r\n"
      "Lang0=0x1,0x10,Arial\r\nLang01=0x9,0x90,Zero\r\n"
      "[Small]\r\nCount=2\r\nLang1=0x5,0x50,Mid\r\nLang9=0x6,0x60,Past\r\n";
  gamedb::CMyIni ini(true);
  ASSERT_TRUE(ini.LoadBytes("languagedesc.ini", gamedb::ByteSpan(text.data(), text.size())));
  std::vector<FontCall> calls;
  gamedb::LoadLanguageFonts(ini, CollectFont, &calls);
  const std::vector<FontCall> expected = {
      {"Huge", "Arial", 1, 0x10}, {"Huge", "Tahoma", 2, 0x20}, {"Huge", "Far", 3, 0x30}, {"Small", "Mid", 5, 0x50}};
  EXPECT_EQ(calls, expected);
}

TEST_F(MyIniTest, MeshLod) {
  gamedb::MeshLodTable table{{99, {1, 1, 1}}};
  gamedb::LoadMeshLod(IniPath("MeshLod.ini").c_str(), table);
  EXPECT_EQ(table, (gamedb::MeshLodTable{{1, {20, 30, 40}}, {9, {10, 11, 12}}}));
  gamedb::LoadMeshLod(IniPath("nosuch.ini").c_str(), table);
  EXPECT_TRUE(table.empty());
}

TEST_F(MyIniTest, ImmediateLists) {
  gamedb::ImmediateLists lists;
  gamedb::LoadImmediateLists(IniPath("immediate_twice.ini").c_str(), lists);
  // [A] given twice keeps only the numbers after its last occurrence; "[" opens no list.
  EXPECT_EQ(lists, (gamedb::ImmediateLists{{"A", {4, 5}}, {"B", {3}}}));
  gamedb::ImmediateLists words;
  gamedb::LoadImmediateLists(IniPath("immediate_longword.ini").c_str(), words);
  // A word longer than 1023 characters is read in pieces: "111...1" (1023) and "77".
  ASSERT_EQ(words.count("W"), 1u);
  EXPECT_EQ(words.at("W").count(77), 1u);
  gamedb::ImmediateLists none;
  gamedb::LoadImmediateLists(IniPath("nosuch.ini").c_str(), none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
