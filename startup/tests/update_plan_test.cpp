/*
 * Tests how CGameUpdate builds and trims the shared UpdatePlan set. BuildUpdatePlan reads the
 * global CheckList and compares it with files under a temporary install folder.
 * FilterLanguagePackages then drops other languages' packages, driven by LanguageIndex,
 * LanguageCode and LanguagePackageCodes. HasLanguageTag and GetLanguageCode are also checked on
 * their own. These globals outlive each test, so every test sets what it needs and clears the plan
 * when it is done.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/handles.h"
#include "list_test_support.h"
#include "startup/file_hash.h"
#include "startup/game_update.h"
#include "startup/update_plan.h"
#include "test_support.h"

namespace {

using namespace starttest;

// Builds one check-list row; the plan key expected from it is "<number>\<package>".
CheckListEntry Entry(const std::string& directory, const std::string& name, uint32_t hash, int32_t number,
                     const std::wstring& package) {
  CheckListEntry e;
  e.directory = directory;
  e.name = name;
  e.hash = hash;
  e.packageNumber = number;
  e.packageName = package;
  return e;
}

// Gives each test an empty UpdatePlan and CheckList and a fresh install folder.
class UpdatePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // UpdatePlan and CheckList are globals, so rows or keys left by an earlier test would change
    // the expected sets.
    UpdatePlan.clear();
    CheckList.clear();
  }
  void TearDown() override {
    UpdatePlan.clear();
    CheckList.clear();
  }
  // Hashes the file the same way the update code does, so a matching list entry counts as current.
  uint32_t HashOf(const std::wstring& path) { return HashFile(Narrow(path).c_str()); }

  TempFolder install;
};

TEST_F(UpdatePlanTest, MissingChangedHeldOpenAndCurrentFiles) {
  WriteFileBytes(install / L"bin\\same.exe", "same content");
  WriteFileBytes(install / L"bin\\changed.exe", "local content");
  WriteFileBytes(install / L"top.ini", "top");
  WriteFileBytes(install / L"empty.dat", "");
  WriteFileBytes(install / L"held.dat", "held");
  const uint32_t sameHash = HashOf(install / L"bin\\same.exe");
  const uint32_t topHash = HashOf(install / L"top.ini");
  const uint32_t heldHash = HashOf(install / L"held.dat");

  CheckList = {
      Entry("\\bin\\", "same.exe", sameHash, 1, L"same.7z"),
      Entry("\\bin\\", "changed.exe", sameHash, 2, L"changed.7z"),
      Entry("\\bin\\", "missing.exe", 0, 3, L"missing.7z"),
      Entry("", "top.ini", topHash, 4, L"top.7z"),          // empty directory: "<folder>\<name>"
      Entry("", "empty.dat", 0, 5, L"empty.7z"),            // empty file, list says 0: current
      Entry("", "held.dat", heldHash, 6, L"held.7z"),       // right hash, but held open
      Entry("\\bin\\", "same.exe", sameHash ^ 1, 1, L"same.7z"),
  };
  // Another handle holding the file without sharing.
  base::OwnedHandle holder(CreateFileW((install / L"held.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());

  CGameUpdate update;
  ASSERT_TRUE(update.BuildUpdatePlan(install.path().c_str()));
  // "1\same.7z" comes only from the duplicate same.exe row with a flipped hash bit, so a single
  // mismatching row is enough to plan a package. top.ini and empty.dat are absent because they
  // match the list.
  const std::set<std::wstring> expected = {L"1\\same.7z", L"2\\changed.7z", L"3\\missing.7z", L"6\\held.7z"};
  EXPECT_EQ(expected, UpdatePlan);
}

TEST_F(UpdatePlanTest, OneKeyPerPackageAndCaseMatters) {
  // None of these files exist, so every row is planned. The two rows with number 7 and "pack.7z"
  // collapse into one key, while "Pack.7z" stays a separate key.
  CheckList = {
      Entry("\\a\\", "x.bin", 1, 7, L"pack.7z"),  Entry("\\a\\", "y.bin", 1, 7, L"pack.7z"),
      Entry("\\a\\", "z.bin", 1, 7, L"Pack.7z"),  Entry("\\a\\", "w.bin", 1, 10, L"pack.7z"),
      Entry("\\a\\", "v.bin", 1, 8, L"Pack.7z"),
  };
  CGameUpdate update;
  ASSERT_TRUE(update.BuildUpdatePlan(install.path().c_str()));
  // Ordered by 16-bit code units: digits before letters, upper case before lower case.
  const std::vector<std::wstring> expected = {L"10\\pack.7z", L"7\\Pack.7z", L"7\\pack.7z", L"8\\Pack.7z"};
  // "10\pack.7z" sorts first because '1' comes before '7', even though 10 is the larger number.
  EXPECT_EQ(expected, std::vector<std::wstring>(UpdatePlan.begin(), UpdatePlan.end()));
}

TEST_F(UpdatePlanTest, RefusesAnEmptyFolder) {
  CGameUpdate update;
  EXPECT_FALSE(update.BuildUpdatePlan(L""));
  // A null folder is refused just like an empty one, and neither case dereferences anything.
  EXPECT_FALSE(update.BuildUpdatePlan(nullptr));
}

// One entry too deep for this install folder is skipped (and logged); the
// entries around it still make the plan.
TEST_F(UpdatePlanTest, EntryWhosePathDoesNotFitIsSkippedAndTheRestPlanned) {
  listtest::TraceCapture trace;
  // The folder is sized so that install path, directory and name together exceed 300 characters
  // for any install length. For example, a 40-character install gives 260 'd's and a 307-character
  // path.
  const std::string deep = "\\" + std::string(300 - install.path().size(), 'd') + "\\";
  CheckList = {
      Entry("\\a\\", "before.bin", 1, 1, L"before.7z"),
      Entry(deep, "x.bin", 1, 2, L"deep.7z"),
      Entry("\\a\\", "after.bin", 1, 3, L"after.7z"),
  };
  CGameUpdate update;
  EXPECT_TRUE(update.BuildUpdatePlan(install.path().c_str()));
  EXPECT_EQ((std::set<std::wstring>{L"1\\before.7z", L"3\\after.7z"}), UpdatePlan);
  EXPECT_TRUE(trace.Contains("local path too long, entry skipped")) << trace.All();
}

// One row of the filter table: language index, starting plan, expected return value and the plan
// expected afterwards.
struct FilterCase {
  const char* what;
  int32_t languageIndex;
  std::set<std::wstring> plan;
  bool filtered;
  std::set<std::wstring> left;
};

TEST(FilterLanguagePackages, Table) {
  const std::set<std::wstring> mixed = {L"3\\pack_en.7z",    L"3\\ui_en_2.7z",   L"3\\data_engine.7z",
                                        L"3\\pack_ar.7z",    L"3\\ui_ar_2.7z",   L"3\\map_arena.7z",
                                        L"3\\core.7z",       L"4\\voice_en",     L"4\\voice_ar",
                                        L"5\\x_EN.7z",       L"5\\arabic_ar1.7z"};
  // Tags are case-sensitive, so "x_EN.7z" survives both languages. A digit after the tag still
  // counts, so "arabic_ar1.7z" is dropped for English.
  const std::vector<FilterCase> cases = {
      {"English drops the Arabic tags only", 0, mixed, true,
       {L"3\\pack_en.7z", L"3\\ui_en_2.7z", L"3\\data_engine.7z", L"3\\map_arena.7z", L"3\\core.7z",
        L"4\\voice_en", L"5\\x_EN.7z"}},
      {"Arabic drops the English tags only", 1, mixed, true,
       {L"3\\data_engine.7z", L"3\\pack_ar.7z", L"3\\ui_ar_2.7z", L"3\\map_arena.7z", L"3\\core.7z",
        L"4\\voice_ar", L"5\\x_EN.7z", L"5\\arabic_ar1.7z"}},
      {"Traditional Chinese filters nothing", 2, mixed, false, mixed},
      {"Simplified Chinese filters nothing", 3, mixed, false, mixed},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.what);
    UpdatePlan = c.plan;
    LanguageIndex = c.languageIndex;
    // Cleared so that a code left by an earlier case cannot carry over into this one.
    LanguageCode.clear();
    LanguagePackageCodes = {L"en", L"ar"};
    CGameUpdate update;
    EXPECT_EQ(c.filtered, update.FilterLanguagePackages());
    EXPECT_EQ(c.left, UpdatePlan);
  }
  UpdatePlan.clear();
}

TEST(FilterLanguagePackages, SecondRunAndUnknownLanguageFilterNothing) {
  LanguagePackageCodes = {L"en", L"ar"};
  LanguageIndex = 0;
  CGameUpdate update;
  UpdatePlan = {L"1\\a_ar.7z"};
  EXPECT_TRUE(update.FilterLanguagePackages());
  EXPECT_TRUE(UpdatePlan.empty());
  UpdatePlan = {L"1\\a_ar.7z"};
  // The first run removed "en" from LanguagePackageCodes, so this second run keeps the plan and
  // returns false.
  EXPECT_FALSE(update.FilterLanguagePackages());  // "en" left the set
  EXPECT_EQ(1u, UpdatePlan.size());

  LanguagePackageCodes = {L"en", L"ar"};
  LanguageIndex = -1;
  LanguageCode.clear();
  // With index -1 and no stored code there is no language to filter by, so nothing is dropped.
  EXPECT_FALSE(update.FilterLanguagePackages());  // no code at all
  EXPECT_EQ(1u, UpdatePlan.size());
  UpdatePlan.clear();
}

TEST(LanguageTag, OnlyAsATagAndNeverAtTheFirstPosition) {
  struct TagCase {
    const wchar_t* key;
    bool tagged;
  };
  // A tag is "_<code>" followed by '.', '_', a digit or the end. It is never the leading "_" at
  // position 0, and "_engine" does not count.
  const TagCase cases[] = {
      {L"3\\pack_en.7z", true},   {L"3\\ui_en_2.7z", true},    {L"3\\pack_en", true},
      {L"3\\pack_en1.7z", true},  {L"3\\data_engine.7z", false}, {L"3\\pack_En.7z", false},
      {L"_en.7z", false},         {L"_en_en.7z", true},        {L"_engine_en", true},
      {L"3\\en.7z", false},
  };
  for (const TagCase& c : cases) EXPECT_EQ(c.tagged, HasLanguageTag(c.key, L"en")) << Narrow(c.key);
}

TEST(GetLanguageCode, IndexToCodeAndOutOfRangeKeepsThePrevious) {
  LanguageCode.clear();
  // Indexes 4 and -1 are out of range, so they return and keep "jt" from the case before.
  const std::pair<int, const wchar_t*> cases[] = {{0, L"en"}, {1, L"ar"}, {2, L"ft"}, {3, L"jt"},
                                                  {4, L"jt"}, {-1, L"jt"}, {1, L"ar"}};
  for (const auto& c : cases) {
    LanguageIndex = c.first;
    EXPECT_EQ(c.second, GetLanguageCode()) << c.first;
    EXPECT_EQ(c.second, LanguageCode);
  }
  // Resets the globals so later tests start with no language code.
  LanguageIndex = -1;
  LanguageCode.clear();
}

}  // namespace
