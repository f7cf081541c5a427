// The launcher's decisions without windows: start token, command lines,
// counters, game-mode record, report query, text conversion, privileges.
#include <gtest/gtest.h>

#include <functional>

#include "game_command.h"
#include "host_links.h"
#include "outside_folder.h"
#include "game_start.h"
#include "launcher_services.h"
#include "launcher_test_support.h"
#include "start_gate.h"

namespace {

using launcher::FormGameCommand;
using launcher::GameStartPlaces;

// The token is "Zr" anywhere in the line, in exactly that case. "ZR", "zr" and "Z r" fail, and
// repeats or surrounding options still pass. Each line goes through AnsiToWide first.
TEST(StartGate, TokenIsACaseSensitiveSubstring) {
  const struct {
    const char* line;
    bool starts;
  } cases[] = {{"", false}, {"zr", false}, {"Z r", false}, {"ZR", false}, {"Zr", true}, {"aZrb", true},
               {"ZrZr", true}, {"-x Zr -y", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.starts, launcher::HasStartToken(launcher::AnsiToWide(c.line))) << c.line;
  }
}

// Tarvek uses tarvekFolder, else instanceFolder. Quenby uses qnbyFolder, else installFolder only
// when installHasPlay is set, else instanceFolder plus pel. The folder is returned as given:
// configured ones without a backslash, instanceFolder with it. Paths with spaces stay quoted
// whole.
TEST(GameCommand, FormsQuotedProgramPathsWithTheirFolders) {
  GameStartPlaces places;
  places.instanceFolder = L"C:\\L\\";
  const struct {
    int game;
    const wchar_t* tarvek;
    const wchar_t* qnby;
    const wchar_t* install;
    bool installHasPlay;
    const wchar_t* application;
    const wchar_t* line;
    const wchar_t* folder;
  } cases[] = {
      {1, L"C:\\Games\\T", L"", L"", false, L"C:\\Games\\T\\Morrow.exe",
       L"\"C:\\Games\\T\\Morrow.exe\" Tarvek.exe quietmoss", L"C:\\Games\\T"},
      {1, L"", L"", L"", false, L"C:\\L\\Morrow.exe", L"\"C:\\L\\Morrow.exe\" Tarvek.exe quietmoss", L"C:\\L\\"},
      {1, L"C:\\Program Files\\T", L"", L"", false, L"C:\\Program Files\\T\\Morrow.exe",
       L"\"C:\\Program Files\\T\\Morrow.exe\" Tarvek.exe quietmoss", L"C:\\Program Files\\T"},
      {2, L"", L"D:\\Q", L"E:\\I", true, L"D:\\Q\\play.exe", L"\"D:\\Q\\play.exe\"", L"D:\\Q"},
      {2, L"", L"", L"E:\\I", true, L"E:\\I\\play.exe", L"\"E:\\I\\play.exe\"", L"E:\\I"},
      {2, L"", L"", L"E:\\I", false, L"C:\\L\\pel\\play.exe", L"\"C:\\L\\pel\\play.exe\"", L"C:\\L\\"},
      {2, L"", L"", L"", false, L"C:\\L\\pel\\play.exe", L"\"C:\\L\\pel\\play.exe\"", L"C:\\L\\"},
      {2, L"", L"D:\\My Games\\Q", L"", false, L"D:\\My Games\\Q\\play.exe", L"\"D:\\My Games\\Q\\play.exe\"",
       L"D:\\My Games\\Q"},
  };
  // places is reused across cases, so every field a case varies is set on each pass. Only
  // instanceFolder stays fixed.
  for (const auto& c : cases) {
    places.tarvekFolder = c.tarvek;
    places.qnbyFolder = c.qnby;
    places.installFolder = c.install;
    places.installHasPlay = c.installHasPlay;
    const auto command = FormGameCommand(c.game, places);
    EXPECT_TRUE(command.formed) << c.line;
    EXPECT_EQ(c.application, command.application);
    EXPECT_EQ(c.line, command.commandLine);
    EXPECT_EQ(c.folder, command.folder);
  }
  // Any game other than 1 or 2, here 3, forms no command.
  EXPECT_FALSE(FormGameCommand(3, places).formed);
}

TEST(GameCommand, TheLengthLimitCountsTheQuotes) {
  GameStartPlaces places;
  // "<folder>\play.exe" quoted: folder + 9 + 2 characters, 259 at most.
  places.qnbyFolder = L"C:\\" + std::wstring(248 - 3, L'q');
  EXPECT_EQ(259u, FormGameCommand(2, places).commandLine.size());
  EXPECT_TRUE(FormGameCommand(2, places).formed);
  places.qnbyFolder += L"q";
  EXPECT_FALSE(FormGameCommand(2, places).formed);
}

class LauncherFiles : public ::testing::Test {
 protected:
  void SetUp() override { folder_.UseInProcess(); }
  std::wstring Counter(const wchar_t* key) {
    wchar_t text[64] = {};
    GetPrivateProfileStringW(L"INFO", key, L"<none>", text, 64, launcher::CounterFilePath().c_str());
    return text;
  }
  launchertest::LauncherFolder folder_;
};

// "==" leaves a counter unwritten. Each pass writes StartCount from the given text, not from the
// file. That text is its leading digits plus one, held at 2147483647; with no digits it counts as
// 0.
TEST_F(LauncherFiles, BumpCountersAddsOneToTheTextsGivenAndLeavesTheMarkedOnes) {
  const struct {
    const wchar_t* start;
    const wchar_t* expected;
  } cases[] = {{L"7", L"8"},
               {L"2147483646", L"2147483647"},
               {L"2147483647", L"2147483647"},  // stops at the largest instead of turning negative
               {L"99999999999", L"2147483647"},
               {L"", L"1"},
               {L"12abc", L"13"},
               {L"abc", L"1"}};
  for (const auto& c : cases) {
    launcher::BumpCounters(c.start, L"==", L"==");
    EXPECT_EQ(c.expected, Counter(L"StartCount")) << c.start;
    EXPECT_EQ(L"<none>", Counter(L"TarvekCount"));
    EXPECT_EQ(L"<none>", Counter(L"QnbyCount"));
  }
  // StartCount keeps the 1 written from "abc", TarvekCount becomes 5, and QnbyCount, never
  // written, reads back empty.
  launcher::BumpCounters(L"==", L"4", L"==");
  std::wstring start, tarvek, qnby;
  EXPECT_TRUE(launcher::ReadCounters(&start, &tarvek, &qnby));
  EXPECT_EQ(L"1", start);
  EXPECT_EQ(L"5", tarvek);
  EXPECT_EQ(L"", qnby);
}

// Modes 1, 2 and 3 raise NormalTimes, HighTimes and LowTimes and set GameModeRecord to the mode
// minus one. Mode 4 raises nothing and leaves the record at the last mode's "0".
TEST_F(LauncherFiles, RecordGameModeCountsAndRecordsEachMode) {
  const std::wstring ini = folder_.path() + L"ini\\GameSetUp.ini";
  const struct {
    int mode;
    const wchar_t* key;
    const wchar_t* record;
  } cases[] = {{1, L"NormalTimes", L"0"}, {2, L"HighTimes", L"1"}, {3, L"LowTimes", L"2"}, {1, L"NormalTimes", L"0"}};
  for (const auto& c : cases) launcher::RecordGameMode(c.mode, ini);
  EXPECT_EQ(2u, GetPrivateProfileIntW(L"GameMode", L"NormalTimes", 0, ini.c_str()));
  EXPECT_EQ(1u, GetPrivateProfileIntW(L"GameMode", L"HighTimes", 0, ini.c_str()));
  EXPECT_EQ(1u, GetPrivateProfileIntW(L"GameMode", L"LowTimes", 0, ini.c_str()));
  wchar_t record[8] = {};
  GetPrivateProfileStringW(L"GameMode", L"GameModeRecord", L"", record, 8, ini.c_str());
  EXPECT_STREQ(L"0", record);
  launcher::RecordGameMode(4, ini);
  GetPrivateProfileStringW(L"GameMode", L"GameModeRecord", L"", record, 8, ini.c_str());
  EXPECT_STREQ(L"0", record);
}

// A link planted at the name of one of the launcher's ini files, pointing to
// a file outside the program folder: the write lands in a real file of the
// program folder and the outside folder keeps its entries, bytes and
// attributes.
TEST_F(LauncherFiles, IniWritesNeverGoThroughALinkAtTheName) {
  // program is the folder without its trailing backslash. The sibling is a folder beside it named
  // after it plus "-outside".
  std::wstring program = folder_.path();
  program.pop_back();
  const std::wstring sibling = program.substr(program.rfind(L'\\') + 1) + L"-outside";
  const struct {
    const wchar_t* name;  // in ini
    std::function<void()> write;
    const char* written;
  } rows[] = {
      {L"GetPlatformInfo.dat", [] { launcher::BumpCounters(L"7", L"==", L"=="); }, "StartCount=8"},
      {L"GameSetUp.ini", [this] { launcher::RecordGameMode(2, folder_.path() + L"ini\\GameSetUp.ini"); },
       "HighTimes=1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(launcher::WideToAnsi(row.name));
    // Each row gets its own outside folder. Changes() reports anything that differs from how it
    // was set up.
    testlinks::OutsideFolder outside(program + L"\\..\\" + sibling);
    CreateDirectoryW((folder_.path() + L"ini").c_str(), nullptr);
    DeleteFileW((folder_.path() + L"ini\\" + row.name).c_str());
    // The link's relative target climbs from ini up past the program folder, then goes into the
    // sibling's sentinel.ini.
    ASSERT_TRUE(testlinks::MakeFileLink(folder_.path() + L"ini", row.name, L"../../" + sibling + L"/sentinel.ini"));
    row.write();
    EXPECT_EQ("", outside.Changes());
    const std::string bytes = folder_.ReadFile(std::wstring(L"ini\\") + row.name);
    EXPECT_NE(std::string::npos, bytes.find(row.written)) << bytes;
    // The written file must not hold the sentinel's "owner=outside" text, so the write must not
    // start from the link target's contents.
    EXPECT_EQ(std::string::npos, bytes.find("owner=outside")) << bytes;
  }
}

TEST(LauncherServices, ReportQueryAndConversions) {
  // The three texts are appended unchanged, in the order start, tarvek, qnby, empty ones included.
  EXPECT_EQ("http://h/p2p/en_tarvek_platform.php?startcount=3&tarvekcount=&qnbycount=1x",
            launcher::FormReportQuery(L"http://h/p2p/en_tarvek_platform.php", L"3", L"", L"1x"));
  EXPECT_EQ(L"", launcher::AnsiToWide(""));
  EXPECT_EQ("", launcher::WideToAnsi(L""));
  EXPECT_EQ(L"abc", launcher::AnsiToWide("abc"));
  EXPECT_EQ(0, launcher::EnableDebugPrivilege());
}

}  // namespace
