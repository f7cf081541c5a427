// HvPackage stand-in: where HvFCheck finds a file, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "HvPackage.h"
#include "engine_test_controls.h"
#include "temp_folder.h"

namespace {

class HvPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* f : {L"main", L"patch", L"main\\pkgA", L"main\\pkgB", L"main\\pkgA\\sub", L"main\\sub"}) {
      CreateDirectoryW(root_.Wide(f).c_str(), nullptr);
    }
    Put(L"patch\\only_patch.txt", "p");
    Put(L"patch\\both.txt", "patch");
    Put(L"main\\both.txt", "main");
    Put(L"main\\only_main.txt", "m");
    Put(L"main\\pkgA\\shared.txt", "A");
    Put(L"main\\pkgB\\shared.txt", "B");
    Put(L"main\\pkgA\\sub\\deep.txt", "d");
    Put(L"main\\unopened_pkg_file.txt", "u");
    ASSERT_EQ(HvPackagesInit(root_.Narrow("main").c_str(), root_.Narrow("patch").c_str()), HVP_OK);
    ASSERT_EQ(HvPackagesOpen("pkgA"), HVP_OK);
    ASSERT_EQ(HvPackagesOpen("pkgB"), HVP_OK);
  }
  void TearDown() override { HvPackagesShutdown(); }

  void Put(const wchar_t* relative, const std::string& bytes) {
    ASSERT_TRUE(testfs::WriteWholeFile(root_.Wide(relative), bytes));
  }
  // The content of the file HvFCheck finds, or "" when it finds none.
  std::string Found(const char* name) {
    char path[MAX_PATH];
    const bool checked = HvFCheck(name, FILETYPE_ANY);
    const bool resolved = HvTest_ResolvePath(name, path, sizeof path);
    EXPECT_EQ(checked, resolved) << name;
    if (!resolved) return "";
    return testfs::ReadWholeFile(base::NarrowToWide(path, CP_ACP));
  }

  testfs::TempFolder root_;
};

TEST_F(HvPackageTest, LookupOrderAndRefusedNames) {
  struct Row {
    const char* name;
    const char* found;  // content of the file found, "" for none
  };
  const Row rows[] = {
      {"only_patch.txt", "p"},
      {"both.txt", "patch"},          // the patch folder comes first
      {"only_main.txt", "m"},
      {"ONLY_MAIN.TXT", "m"},         // letters without case
      {"shared.txt", "A"},            // packages in opening order at equal priority
      {"sub/deep.txt", "d"},          // '/' and '\' alike
      {"sub\\deep.txt", "d"},
      {"SUB/Deep.Txt", "d"},
      {"missing.txt", ""},
      {"sub", ""},                    // a folder is not a file
      {"", ""},
      {"..\\main\\only_main.txt", ""},  // unsafe: parent
      {"/only_main.txt", ""},         // unsafe: absolute
      {"C:\\only_main.txt", ""},      // unsafe: drive
      {"nul", ""},                    // device names
      {"con.txt", ""},
      {"sub/aux.dds", ""},
      {"COM1", ""},
      {"only_main.txt.", ""},         // trailing dot
      {"only_main.txt ", ""},         // trailing blank
      {"a\x01.txt", ""},              // control character
  };
  for (const Row& row : rows) EXPECT_EQ(Found(row.name), row.found) << "name '" << row.name << "'";
  EXPECT_FALSE(HvFCheck(nullptr, FILETYPE_ANY));
}

TEST_F(HvPackageTest, PriorityCloseAndFilesAppearingLater) {
  EXPECT_EQ(HvPackagesSetPriority("pkgB", 5), HVP_OK);
  EXPECT_EQ(Found("shared.txt"), "B");
  EXPECT_NE(HvPackagesSetPriority("nosuch", 1), HVP_OK);
  HvPackagesClose("PKGB");
  EXPECT_EQ(Found("shared.txt"), "A");
  HvPackagesClose("pkgA");
  EXPECT_EQ(Found("shared.txt"), "");
  // A file downloaded after the check is found at the next check.
  EXPECT_EQ(Found("late.txt"), "");
  Put(L"main\\late.txt", "late");
  EXPECT_EQ(Found("late.txt"), "late");
  // Unsafe or missing package names do not open.
  EXPECT_NE(HvPackagesOpen("..\\main"), HVP_OK);
  EXPECT_NE(HvPackagesOpen("nosuch"), HVP_OK);
  EXPECT_NE(HvPackagesOpen(nullptr), HVP_OK);
}

TEST(HvPackageLifecycle, InitAndShutdownAreCounted) {
  testfs::TempFolder root;
  const int inits = HvTest_InitCount();
  const int shutdowns = HvTest_ShutdownCount();
  EXPECT_EQ(HvPackagesInit(root.Narrow().c_str(), nullptr), HVP_OK);  // patch folder: the main folder
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"x.txt"), "x"));
  EXPECT_TRUE(HvFCheck("x.txt", FILETYPE_ANY));
  EXPECT_EQ(HvPackagesShutdown(), HVP_OK);
  EXPECT_FALSE(HvFCheck("x.txt", FILETYPE_ANY));  // nothing is found after the shut-down
  EXPECT_EQ(HvTest_InitCount(), inits + 1);
  EXPECT_EQ(HvTest_ShutdownCount(), shutdowns + 1);
}

}  // namespace
