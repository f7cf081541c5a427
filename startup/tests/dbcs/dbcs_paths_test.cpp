// Paths in a double-byte ANSI code page (936). The trail byte of some
// characters equals '\' (U+4E57 is 0x81 0x5C, U+8AA0 0xD5 0x5C, U+661E
// 0x95 0x5C): the 8-bit path helpers, the list download's folder and the
// archive extraction must never take it for a separator. This program runs
// with a zh_CN locale, which gives it code page 936 under wine.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/handles.h"
#include "download/base_url.h"
#include "download/file_helpers.h"
#include "download/policy.h"
#include "download/test_settings.h"
#include "entry_core.h"
#include "peers.h"
#include "archive/archive_extract.h"
#include "base/text.h"
#include "checklist/check_list_parser.h"
#include "file_lists.h"
#include "../test_support.h"
#include "temp_folder.h"

namespace {

using starttest::Narrow;
using starttest::TempFolder;
using testfs::Entries;

const std::wstring kBackslashTrail = L"\u4e57";  // 0x81 0x5C in code page 936

class DbcsPathsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(936u, GetACP()) << "run with LC_ALL=zh_CN.UTF-8"; }
};

TEST_F(DbcsPathsTest, TrailBytesAreNotSeparators) {
  const std::string name = Narrow(kBackslashTrail);
  ASSERT_EQ("\x81\x5c", name);
  EXPECT_FALSE(down::EndsWithPathSeparator("a\\" + name));
  EXPECT_TRUE(down::EndsWithPathSeparator("a\\" + name + "\\"));
  EXPECT_EQ("a", down::ParentPath("a\\" + name));
  EXPECT_EQ("", down::ParentPath(name));
  EXPECT_EQ("a\\" + name, down::ParentPath("a\\" + name + "\\b"));
}

TEST_F(DbcsPathsTest, JudgeDirCreatesTheNamedFolders) {
  TempFolder temp;
  const std::string chain = Narrow(temp.path() + L"\\" + kBackslashTrail + L"\\sub" + kBackslashTrail);
  ASSERT_TRUE(down::JudgeDir(chain.c_str()));
  EXPECT_TRUE(starttest::PathExists(temp.path() + L"\\" + kBackslashTrail + L"\\sub" + kBackslashTrail));
  EXPECT_TRUE(down::DirectoryExists((Narrow(temp.path() + L"\\" + kBackslashTrail) + "\\").c_str()));
  EXPECT_EQ(std::vector<std::wstring>{kBackslashTrail}, Entries(temp.path())) << "a folder made from half a character";
}

// Only a whole trailing backslash is dropped: cutting the trail byte of the
// last character would ask about the folder above it.
TEST_F(DbcsPathsTest, DirectoryExistsKeepsATrailByteAtTheEnd) {
  TempFolder temp;
  const std::wstring folder = temp.path() + L"\\" + kBackslashTrail;
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  EXPECT_TRUE(down::DirectoryExists(Narrow(folder).c_str()));
  EXPECT_TRUE(down::DirectoryExists((Narrow(folder) + "\\").c_str()));
  const std::string missing = Narrow(folder + L"\\" + kBackslashTrail);
  EXPECT_FALSE(down::DirectoryExists(missing.c_str())) << "a folder that does not exist";
  EXPECT_FALSE(down::DirectoryExists((missing + "\\").c_str()));
}

TEST_F(DbcsPathsTest, ExtractionPutsEveryItemUnderItsOwnName) {
  TempFolder temp;
  ASSERT_TRUE(ExtractArchive(starttest::FixturePath(L"dbcs.7z").c_str(), temp.path().c_str()));
  EXPECT_EQ((std::vector<std::wstring>{L"\u4e57\\\u8aa0.txt", L"\u661e.bin"}), starttest::ListFiles(temp.path()));
  EXPECT_EQ("dbcs folder and name\r\n", starttest::ReadFileBytes(temp.path() + L"\\\u4e57\\\u8aa0.txt"));
  // No folder made from half a character on the way.
  EXPECT_EQ((std::vector<std::wstring>{L"\u4e57", L"\u661e.bin"}), Entries(temp.path()));
  EXPECT_EQ(std::vector<std::wstring>{L"\u8aa0.txt"}, Entries(temp.path() + L"\\\u4e57"));
}

// Check-list names are judged by whole characters of the ANSI code page, in
// play's list and in osprel's: U+6771 is 0x96 0x7C (trail '|'), U+8AA0 0xD5
// 0x5C (trail '\\'). A refused folder line skips its file lines.
TEST_F(DbcsPathsTest, CheckListNamesAreWholeCharacters) {
  const std::string east = Narrow(L"\u6771"), sincere = Narrow(L"\u8aa0");
  ASSERT_EQ("\x96\x7c", east);
  const std::string playList = "\\data\\" + east + "\\\r\n   g.txt[x][1][1][p" + east + ".7z][1]\r\n" +
                               "\\data\\" + sincere + "\\\r\n   h.txt[x][1][2][" + sincere + ".7z][2]\r\n" +
                               "\\" + east + "\\..\\\r\n   i.txt[x][1][3][p.7z][3]\r\n";
  std::vector<std::string> got;
  ASSERT_TRUE(checklist::ParseText(
      playList,
      [&got](const checklist::FileLine& line) {
        got.push_back(line.directory + line.name + "|" + line.packageName);
      },
      base::IsAnsiLeadByte));
  EXPECT_EQ((std::vector<std::string>{"\\data\\" + east + "\\g.txt|p" + east + ".7z",
                                      "\\data\\" + sincere + "\\h.txt|" + sincere + ".7z"}),
            got);

  const std::string osprelList = east + ".pak[x][1][1][1]\r\n" + sincere + ".pak[x][1][2][2]\r\n\\" + east +
                                 "\\..\r\n c.pak[x][1][3][3]\r\n";
  resdown::FileList records;
  ASSERT_TRUE(resdown::ParseFileList(osprelList, resdown::OverlongLine::kRefuseList, records, base::IsAnsiLeadByte));
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(east + ".pak", records[0].name);
  EXPECT_EQ(sincere + ".pak", records[1].name);
}

TEST_F(DbcsPathsTest, ListDownloadFolderEndingInSuchACharacterGetsItsSeparator) {
  ASSERT_TRUE(testpeers::Available());
  down::MutableTestSettings().partStartPauseMs = 0;
  const std::string file = "dbcs-" + std::to_string(GetCurrentProcessId()) + ".bin";
  starttest::WriteFileBytes(starttest::Wide(testpeers::NginxRoot() + file), std::string(3000, 'q'));
  TempFolder temp;
  const std::string folder = Narrow(temp.path() + L"\\" + kBackslashTrail);  // no separator of its own
  const std::string urls = testpeers::BaseUrl("NGINX_PORT") + "/" + file + "\r\n";
  ASSERT_EQ(1, down::RunListDownload(urls.c_str(), folder.c_str(), nullptr, 5, 500, down::kVantoraPolicy));
  EXPECT_EQ(std::string(3000, 'q'), starttest::ReadFileBytes(temp.path() + L"\\" + kBackslashTrail + L"\\" +
                                                              starttest::Wide(file)));
}

}  // namespace
