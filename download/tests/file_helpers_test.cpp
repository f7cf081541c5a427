/*
 * Exercises the down folder helpers against real directories under a TempFolder, which each test,
 * or each case of a loop, makes afresh. ListTree and Tree take a snapshot of every name below a
 * root as a relative path. Comparing snapshots taken before and after a call, or checking that the
 * tree is empty, shows that the call created nothing. Each helper meets '\\' and '/' separators,
 * mixed or trailing, a plain file standing in the chain, null or empty input, and paths too long
 * for kPathBufMax.
 */
#include "download/file_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

using testfs::IsDirectory;
using testfs::TempFolder;

// Names of the entries below folder, recursively, as relative paths.
void ListTree(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>* out) {
  // Recurses into each directory with the prefix grown by its name and a backslash. For a root
  // holding a\b the list is "a", then "a\b": a folder's own name is pushed before its children.
  testfs::ForEachEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
    const std::wstring name = entry.cFileName;
    out->push_back(prefix + name);
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListTree(folder + L"\\" + name, prefix + name + L"\\", out);
  });
}

std::vector<std::wstring> Tree(const TempFolder& folder) {
  std::vector<std::wstring> names;
  ListTree(folder.Wide(), L"", &names);
  return names;
}

// The three spellings name the same chain a\b\c, with and without a trailing separator. The root
// is made inside the loop, so every case starts from an empty folder.
TEST(JudgeDir, CreatesEveryMissingFolderOfTheChain) {
  struct Case {
    const char* relative;
  } cases[] = {{"a\\b\\c\\"}, {"a/b/c"}, {"a\\b/c/"}};
  for (const Case& c : cases) {
    TempFolder root;
    SCOPED_TRACE(c.relative);
    EXPECT_TRUE(down::JudgeDir((root.Narrow() + "\\" + c.relative).c_str()));
    EXPECT_TRUE(IsDirectory(root.Wide(L"a\\b\\c")));
  }
}

// Three spellings of a chain that already exists must each succeed and must leave the snapshot
// unchanged.
TEST(JudgeDir, ExistingChainCreatesNothing) {
  TempFolder root;
  ASSERT_TRUE(CreateDirectoryW(root.Wide(L"a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(root.Wide(L"a\\b").c_str(), nullptr));
  const std::vector<std::wstring> before = Tree(root);
  for (const std::string& path : {root.Narrow("a\\b"), root.Narrow("a\\b\\"), root.Narrow("a/b/")}) {
    EXPECT_TRUE(down::JudgeDir(path.c_str())) << path;
  }
  EXPECT_EQ(Tree(root), before);
}

// A plain file in the middle of the chain makes JudgeDir fail, and so does a null path.
TEST(JudgeDir, RefusesAFileInTheChain) {
  TempFolder root;
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"plain"), "x"));
  EXPECT_FALSE(down::JudgeDir(root.Narrow("plain\\sub\\").c_str()));
  EXPECT_FALSE(down::JudgeDir(nullptr));
}

TEST(JudgeDir, OverLongPathRefusedWithoutCreatingAnything) {
  TempFolder root;
  // The separator JudgeDir appends would not fit a 260-byte buffer: the path
  // must be refused as a whole, not cut to a shorter chain and created.
  std::string path = root.Narrow("new\\");
  // Pads with 'x' until the string plus its terminator exactly fills kPathBufMax.
  path.append(down::kPathBufMax - 1 - path.size(), 'x');
  ASSERT_EQ(path.size(), down::kPathBufMax - 1);
  EXPECT_FALSE(down::JudgeDir(path.c_str()));
  std::string longer = root.Narrow("new\\") + std::string(400, 'y') + "\\";
  EXPECT_FALSE(down::JudgeDir(longer.c_str()));
  // Neither refusal may leave even the "new" folder behind.
  EXPECT_TRUE(Tree(root).empty());
}

// Mixed separators create the whole chain, and an existing chain still succeeds. A file in the
// chain, empty or null input and a 300-character tail all fail.
TEST(EnsurePath, CreatesChainAndFailsOnAFile) {
  TempFolder root;
  EXPECT_TRUE(down::EnsurePath(root.Narrow("p/q\\r").c_str()));
  EXPECT_TRUE(IsDirectory(root.Wide(L"p\\q\\r")));
  EXPECT_TRUE(down::EnsurePath(root.Narrow("p\\q\\r\\").c_str()));  // existing folders are fine

  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"p\\file"), "x"));
  EXPECT_FALSE(down::EnsurePath(root.Narrow("p\\file\\s").c_str()));
  EXPECT_FALSE(down::EnsurePath(""));
  EXPECT_FALSE(down::EnsurePath(nullptr));
  std::string longer = root.Narrow("deep\\") + std::string(300, 'z');
  EXPECT_FALSE(down::EnsurePath(longer.c_str()));
  // The over-long path must be refused before its first folder, "deep", is made.
  EXPECT_FALSE(IsDirectory(root.Wide(L"deep")));
}

// A trailing backslash and a drive root both count as folders. A file, a missing name, an empty
// string, null and a 300-character name do not.
TEST(DirectoryExists, Cases) {
  TempFolder root;
  ASSERT_TRUE(CreateDirectoryW(root.Wide(L"d").c_str(), nullptr));
  ASSERT_TRUE(testfs::WriteWholeFile(root.Wide(L"f"), "x"));
  struct Case {
    std::string path;
    bool expected;
  } cases[] = {
      {root.Narrow("d"), true},          {root.Narrow("d\\"), true},  {root.Narrow("f"), false},
      {root.Narrow("missing"), false},   {"", false},                 {"C:\\", true},
      {std::string(300, 'a'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(down::DirectoryExists(c.path.c_str()), c.expected) << c.path;
  EXPECT_FALSE(down::DirectoryExists(nullptr));
}

// ParentPath drops the last component. When a backslash is present it is used, even if a slash
// follows it: "a\\b/c" gives "a", while "a/b\\c" gives "a/b". No separator, or one only at index
// 0, gives "". A trailing separator is removed alone, so "C:\\dir\\" gives "C:\\dir".
TEST(ParentPath, Cases) {
  struct Case {
    const char* path;
    const char* parent;
  } cases[] = {
      {"a\\b\\c.7z", "a\\b"}, {"a/b/c.7z", "a/b"}, {"a/b\\c", "a/b"}, {"a\\b/c", "a"},  // backslash first
      {"name.7z", ""},        {"", ""},            {"\\x", ""},      {"C:\\dir\\", "C:\\dir"},
  };
  for (const Case& c : cases) EXPECT_EQ(down::ParentPath(c.path), c.parent) << c.path;
}

}  // namespace
