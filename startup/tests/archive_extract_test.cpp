#include "startup/archive_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/file_hash.h"
#include "startup/safe_names.h"
#include "test_support.h"

namespace {

using namespace starttest;

struct TreeFile {
  std::wstring name;  // "\" separators
  uint32_t hash;
};

std::vector<TreeFile> ExpectedTree() {
  std::vector<TreeFile> out;
  for (const auto& f : ManifestLines("treefile")) {
    std::wstring name = Wide(f[0]);
    for (auto& c : name) {
      if (c == L'/') c = L'\\';
    }
    out.push_back({name, static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 16))});
  }
  return out;
}

// Every method the packages use: each archive holds the same tree of nested
// folders, an empty file and an x86-like file for the branch filters.
TEST(ExtractArchive, EveryMethodGivesTheTree) {
  const std::vector<TreeFile> tree = ExpectedTree();
  ASSERT_FALSE(tree.empty());
  for (const auto& line : ManifestLines("archive")) {
    SCOPED_TRACE(line[0]);
    TempFolder out;
    ASSERT_TRUE(ExtractArchive(FixturePath(Wide(line[0])).c_str(), (out.path() + L"\\").c_str()));
    std::vector<std::wstring> names;
    for (const TreeFile& f : tree) {
      names.push_back(f.name);
      EXPECT_EQ(f.hash, HashFile(Narrow(out / f.name).c_str())) << Narrow(f.name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, ListFiles(out.path()));
  }
}

TEST(ExtractArchive, FolderWithoutTrailingBackslashAndReplacedFiles) {
  TempFolder out;
  WriteFileBytes(out / L"top.txt", std::string(100000, 'x'));
  ASSERT_TRUE(ExtractArchive(FixturePath(L"solid.7z").c_str(), out.path().c_str()));
  EXPECT_EQ("top level file\r\n", ReadFileBytes(out / L"top.txt"));
}

TEST(ExtractArchive, FoldersOnlyWritesNothing) {
  TempFolder out;
  ASSERT_TRUE(ExtractArchive(FixturePath(L"folders.7z").c_str(), (out.path() + L"\\").c_str()));
  EXPECT_TRUE(ListFiles(out.path()).empty());
  EXPECT_FALSE(PathExists(out / L"x"));  // empty folders are not created
}

TEST(ExtractArchive, DamagedOrMissingArchivesFail) {
  const wchar_t* const cases[] = {L"flipped.7z", L"flipped_lzma2.7z", L"hash_65537.bin", L"no_such.7z"};
  for (const wchar_t* name : cases) {
    TempFolder out;
    EXPECT_FALSE(ExtractArchive(FixturePath(name).c_str(), (out.path() + L"\\").c_str())) << Narrow(name);
  }
}

// Crafted item names ("..", absolute, drive, control byte): the whole archive
// is refused before anything is written, inside or outside the folder.
TEST(ExtractArchive, UnsafeItemNamesFailTheWholeArchive) {
  const auto crafted = ManifestLines("crafted");
  ASSERT_GE(crafted.size(), 5u);
  for (const auto& line : crafted) {
    SCOPED_TRACE(line[0]);
    TempFolder root;
    const std::wstring out = root / L"deep\\Download\\tmp\\";
    ASSERT_FALSE(ExtractArchive(FixturePath(Wide(line[0])).c_str(), out.c_str()));
    EXPECT_TRUE(ListFiles(root.path()).empty());
    EXPECT_FALSE(PathExists(L"C:\\evil.txt"));
    EXPECT_FALSE(PathExists(L"\\evil.txt"));
  }
}

TEST(ExtractArchive, OutputPathOverTheLimitFails) {
  TempFolder root;
  std::wstring out = root.path() + L"\\";
  while (out.size() < 246) out += L"abcdefghij\\";
  // "a\b\c\three.exe" does not fit behind this folder.
  EXPECT_FALSE(ExtractArchive(FixturePath(L"solid.7z").c_str(), out.c_str()));
  EXPECT_TRUE(ListFiles(root.path()).empty());
}

TEST(SafeNames, RelativePathsTable) {
  struct NameCase {
    const wchar_t* name;
    bool safe;
  };
  const NameCase cases[] = {
      {L"a.txt", true},        {L"a/b/c.txt", true},    {L"a\\b", true},          {L"a//b", true},
      {L"..a/b..", true},      {L"", false},            {L"../x", false},         {L"a/../x", false},
      {L"a/..", false},        {L"..\\x", false},       {L"/abs", false},         {L"\\abs", false},
      {L"c:x", false},         {L"a/b:c", false},       {L"a\x01", false},        {L"a\x7f", false},
      {L"a/./b", false},       {L"a/ ../b", false},     {L"a/.. /b", false},      {L"a/.../b", false},
      {L"a*b", false},         {L"a?b", false},         {L"a|b", false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(c.safe, safenames::IsSafeRelativePath(std::wstring_view(c.name))) << Narrow(c.name);
  }
  EXPECT_TRUE(safenames::IsSafeSingleName(std::string_view("pack.7z")));
  EXPECT_FALSE(safenames::IsSafeSingleName(std::string_view("a/pack.7z")));
  EXPECT_FALSE(safenames::IsSafeSingleName(std::string_view("a\\pack.7z")));
}

}  // namespace
