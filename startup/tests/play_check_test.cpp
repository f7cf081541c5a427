// The check thread's choices (install folder, language) and play's registry
// values and reports.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "download/failure.h"
#include "download/trace.h"
#include "host_links.h"
#include "outside_folder.h"
#include "peers.h"
#include "play_test_support.h"
#include "startup/play_engine.h"
#include "startup/play_flow.h"
#include "startup/play_registry.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"
#include "startup/play_test_settings.h"

namespace {

using namespace playtest;
using starttest::Wide;

// Registry paths the tests write into: the Path value lives under the first key, STARTUP under the
// second, and 47DownPath and 47LoginHandle under the third.
const wchar_t kEditionKey[] = L"Software\\Holvane\\PelTarvek";
const wchar_t kStartupKey[] = L"SOFTWARE\\Microsoft\\TARVEK_STARTUP";
const wchar_t kPublisherKey[] = L"SOFTWARE\\Holvane";

// Path under the first key wins over STARTUP; STARTUP is returned as stored, trailing backslash
// included; with neither value the result is empty.
TEST(PlayInstallFolder, RegistryValuesInOrder) {
  struct Row {
    const char* name;
    const wchar_t* path;     // null: no value
    const wchar_t* startup;  // null: no value
    const wchar_t* expected;
  };
  const Row rows[] = {
      {"Path wins", L"x:\\games\\PEL", L"y:\\other", L"x:\\games\\PEL"},
      {"only STARTUP", nullptr, L"y:\\other\\", L"y:\\other\\"},
      {"neither", nullptr, nullptr, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlayCase c;
    // The "neither" row expects an empty result, so it relies on each new PlayCase starting with
    // none of the earlier rows' values.
    if (row.path) c.SetRegistryText(kEditionKey, L"Path", row.path);
    if (row.startup) c.SetRegistryText(kStartupKey, L"STARTUP", row.startup);
    EXPECT_EQ(std::wstring(row.expected), ReadInstallPath());
  }
}

TEST(PlayInstallFolder, OddValuesCountAsEmpty) {
  PlayCase c;
  // A DWORD under Path is not taken as text, so the search goes on to STARTUP.
  c.SetRegistryDword(kEditionKey, L"Path", 7);                            // not a string
  c.SetRegistryText(kStartupKey, L"STARTUP", std::wstring(260, L'a'));    // over 259 characters
  EXPECT_EQ(L"", ReadInstallPath());
  // 259 characters is the longest value accepted; one more and it counts as empty.
  c.SetRegistryText(kStartupKey, L"STARTUP", std::wstring(259, L'a'));
  EXPECT_EQ(std::wstring(259, L'a'), ReadInstallPath());
}

TEST(PlayInstallFolder, DefaultFolderOnTheDriveWithMostSpace) {
  struct Row {
    int64_t e, d, c;
    const wchar_t* expected;
  };
  // Ties go to the earlier drive in the order e, d, c: equal space picks e, and d beats c at 20
  // each; c wins only with strictly more space.
  const Row rows[] = {{100, 100, 200, L"c:\\program files (x86)\\PEL"},
                      {150, 150, 150, L"e:\\program files (x86)\\PEL"},
                      {10, 20, 20, L"d:\\program files (x86)\\PEL"}};
  for (const Row& row : rows) {
    PlayCase c;
    std::map<std::wstring, int64_t> free = {{L"e:\\", row.e}, {L"d:\\", row.d}, {L"c:\\", row.c}};
    // map::at throws for any other root, so the test also fails if the search asks about a drive
    // other than these three.
    MutablePlayTestSettings().driveFreeGiB = [free](const wchar_t* root) { return free.at(root); };
    MutablePlayTestSettings().is64BitWindows = 1;
    // With no registry value, FindInstallFolder returns false and still sets InstallFolder to the
    // default under "program files (x86)", chosen because the machine is set up as 64-bit.
    EXPECT_FALSE(FindInstallFolder());
    EXPECT_EQ(std::wstring(row.expected), InstallFolder);
  }
  PlayCase c;
  MutablePlayTestSettings().is64BitWindows = 0;
  // A drive that does not exist counts as 0 GiB free.
  EXPECT_EQ(0, DriveFreeGiB(L"q:\\"));  // a missing drive
  c.SetRegistryText(kEditionKey, L"Path", c.install());
  // A registry path makes FindInstallFolder return true, and the folder exists afterwards.
  EXPECT_TRUE(FindInstallFolder());
  EXPECT_EQ(c.install(), InstallFolder);
  EXPECT_TRUE(starttest::PathExists(c.install()));
}

// The install folder named by the registry is made at its last level alone,
// and a link standing at its name is left as it is (nothing is made behind it).
TEST(PlayInstallFolder, OnlyItsLastLevelIsMade) {
  const struct {
    const char* what;
    const wchar_t* folder;  // relative to the case's temp folder
    bool linkToOutside;     // folder is a link to a small outside folder
    bool made;              // a real folder stands at folder afterwards
  } rows[] = {
      {"under an existing folder", L"PEL", false, true},
      {"under a missing folder", L"missing\\PEL", false, false},
      {"a link stands at its name", L"PEL", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PlayCase c;
    const std::wstring root = c.install().substr(0, c.install().rfind(L'\\'));
    const std::wstring folder = c.temp(row.folder);
    testlinks::OutsideFolder outside(c.temp(L"outside"));
    ASSERT_TRUE(outside.made());
    if (row.linkToOutside) {
      // The link takes the folder's name in root and points at the outside folder by a relative
      // target.
      ASSERT_TRUE(testlinks::MakeFolderLink(root, row.folder, L"outside"));
    }
    c.SetRegistryText(kEditionKey, L"Path", folder);
    // FindInstallFolder returns true in every row, including those where no real folder is made.
    EXPECT_TRUE(FindInstallFolder());
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    // A real folder exists, is a directory and is not a reparse point, so a link to a folder
    // counts as not made.
    const bool realFolder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                            !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(row.made, realFolder) << std::hex << attributes;
    // The missing parent is never made in any row, so only the last level is ever created.
    EXPECT_FALSE(starttest::PathExists(c.temp(L"missing")));
    // Nothing behind the link may change.
    EXPECT_EQ("", outside.Changes());
    if (row.linkToOutside) testlinks::RemoveLink(root, row.folder);
  }
}

TEST(PlayRegistry, PublisherValuesOnlyUnderAnExistingKey) {
  PlayCase c;
  // With the publisher key absent, both writes return nonzero and the key is not created.
  EXPECT_NE(0, WriteDownPath(L"c:\\x"));
  EXPECT_NE(0, WriteLoginHandle(5));
  EXPECT_FALSE(c.HasKey(kPublisherKey));  // never created

  c.SetRegistryText(kPublisherKey, nullptr, L"");
  // "c:\\" plus 197 characters is a 200-character path, and it is stored whole.
  const std::wstring longFolder = L"c:\\" + std::wstring(197, L'p');
  EXPECT_EQ(0, WriteDownPath(longFolder));
  EXPECT_EQ(longFolder, c.RegistryText(kPublisherKey, L"47DownPath"));
  EXPECT_EQ(0, WriteLoginHandle(LoginHandleValue(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x80000010u)))));
  DWORD stored = 0;
  ASSERT_TRUE(c.RegistryDword(kPublisherKey, L"47LoginHandle", &stored));
  // Doubling 0x80000010 gives 0x100000020, which keeps 0x20 in 32 bits; adding 6 gives 0x26.
  EXPECT_EQ(0x26u, stored);  // 2h + 6 wraps at 2^32
}

// The real keys land in the 32-bit view (Wow6432Node in the 64-bit build).
// Run alone under a resource lock (SUITE_PLAY_REAL_REGISTRY set by CTest).
TEST(PlayRealRegistry, ValuesLandInThe32BitView) {
  // With a null buffer, GetEnvironmentVariableW returns 0 when the variable is absent, so the test
  // runs only when the variable exists.
  if (!GetEnvironmentVariableW(L"SUITE_PLAY_REAL_REGISTRY", nullptr, 0)) GTEST_SKIP() << "run by its own CTest case";
  // Resets the settings to their defaults so no test hook stands between the writes and the real
  // registry.
  MutablePlayTestSettings() = PlayTestSettings();
  const std::wstring folder = L"c:\\real registry\\PEL";
  ASSERT_TRUE(WriteStartupPath(folder));
  wchar_t text[512] = {};
  // RegGetValueW takes the buffer size in bytes and writes back the number of bytes it used.
  DWORD bytes = sizeof text;
#ifdef _WIN64
  // A 64-bit process reads the 32-bit view by naming Wow6432Node directly; a 32-bit build reads
  // the plain path.
  const wchar_t* where = L"SOFTWARE\\Wow6432Node\\Microsoft\\TARVEK_STARTUP";
#else
  const wchar_t* where = L"SOFTWARE\\Microsoft\\TARVEK_STARTUP";
#endif
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_LOCAL_MACHINE, where, L"STARTUP", RRF_RT_REG_SZ,
                                        nullptr, text, &bytes));
  EXPECT_EQ(folder, std::wstring(text));
  // Deleting with KEY_WOW64_32KEY removes the key from the 32-bit view in both builds.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\TARVEK_STARTUP", KEY_WOW64_32KEY, 0);
}

// The language: from the settings file, or from the box.
TEST(PlayLanguage, SettingsFileOrBox) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  struct Row {
    const char* name;
    const char* stored;  // null: no settings file
    int answer;          // box answer (IDOK with Arabic chosen, or IDCANCEL); 0: no box expected
    int index;
    const char* firstText;  // WindowsText after the check (UTF-8)
    bool waits;
  };
  // "EN" in capitals matches English with no box; "de" matches no table and so asks; with no file,
  // Cancel leaves index -1 and English texts; only the OK row waits after the box.
  const Row rows[] = {
      {"EN", "EN", 0, 0, "Ardencrest", false},
      {"ar", "ar", 0, 1, "\xD8\xA3\xD8\xB1\xD8\xAF\xD9\x86\xD9\x83\xD8\xB1\xD8\xB3\xD8\xAA", false},
      {"de asks, OK with Arabic", "de", IDOK, 1, "\xD8\xA3\xD8\xB1\xD8\xAF\xD9\x86\xD9\x83\xD8\xB1\xD8\xB3\xD8\xAA",
       true},
      {"none asks, Cancel", nullptr, IDCANCEL, -1, "Ardencrest", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PlayCase c;
    c.PrepareInstall("three");
    CopyTree(PlaySetPath(L"installed"), c.install());  // an empty plan: the road stays short
    // The prepared install brings its own settings file, so it is deleted first; only the row's
    // stored value, if any, is then read.
    DeleteFileW((c.install() + L"\\ini\\LanguageSetup.ini").c_str());
    if (row.stored) {
      starttest::WriteFileBytes(c.install() + L"\\ini\\LanguageSetup.ini",
                                std::string("[language]\r\nlanguage=") + row.stored + "\r\n");
    }
    TestUi ui;
    BoxAnswer box;
    // Rows that expect no box still answer Cancel, so a box that appears by mistake fails the
    // asked check instead of hanging.
    box.result = row.answer == 0 ? IDCANCEL : row.answer;
    box.languageSelection = 1;
    ui.Answer(box);
    ASSERT_TRUE(StartCheckThread(ui));
    JoinPlayWorkers();
    const std::vector<std::string> events = ui.Events();
    // A box, when shown, is the first event, with its prompt text; "wait" as the second event
    // marks the row that waits.
    const bool asked = !events.empty() && events[0] == "box1:Please choose a language";
    EXPECT_EQ(row.answer != 0, asked);
    EXPECT_EQ(row.waits, events.size() > 1 && events[1] == "wait");
    EXPECT_EQ(row.index, LanguageIndex);
    EXPECT_EQ(std::string(row.firstText), base::WideToNarrow(ReadLanguageText(kTextWindowsText), CP_UTF8));
    // Only an OK answer writes the choice back to the settings file.
    if (row.answer == IDOK) {
      EXPECT_NE(std::string::npos,
                starttest::ReadFileBytes(c.install() + L"\\ini\\LanguageSetup.ini").find("language=ar"));
    }
  }
}

// ---- Reports ----

std::vector<std::string>& ReportTraces() {
  // Trace lines go to a plain function, so the collected lines are kept in a function-level
  // static.
  static std::vector<std::string> lines;
  return lines;
}
void CollectReportTrace(const char* line) {
  // Only lines containing "report " are kept; all other trace output is dropped.
  if (std::strstr(line, "report ")) ReportTraces().push_back(line);
}

// Reports to a dead host: each unpack report and the start report go out once;
// none of their failed tries starts a further report, and the game starts.
TEST(PlayReports, DeadStatisticsHostGetsNoReportsOfReports) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  PlayCase c;
  // CLOSED_PORT makes every report to the statistics host fail.
  c.PrepareInstall("damaged", testpeers::BaseUrl("CLOSED_PORT"));
  ReportTraces().clear();
  down::SetTraceSink(&CollectReportTrace);
  {
    TestUi ui;
    ASSERT_TRUE(StartCheckThread(ui));
    JoinPlayWorkers();
    EXPECT_EQ(std::vector<UINT>{0}, ui.ExitCodes());
  }
  down::SetTraceSink(nullptr);
  std::vector<std::string> pages;
  for (const std::string& line : ReportTraces()) {
    // Lines naming qnby_info.php count as failure reports, and any other report line counts as the
    // start report.
    pages.push_back(line.find("qnby_info.php") != std::string::npos ? "failure" : "start");
  }
  // Exactly two failure reports and then one start report; a failed report that started another
  // would add lines here.
  EXPECT_EQ((std::vector<std::string>{"failure", "failure", "start"}), pages);
  EXPECT_EQ(1u, WaitRecordLines(c.install() + L"\\Morrow", 1).size());
}

TEST(PlayReports, ValuesArriveWhole) {
  if (!testpeers::Available()) GTEST_SKIP() << "no loopback peers";
  PlayCase c;
  InstallFolder = c.install();
  // Reports go to the case's statistics address, which records each request it receives.
  CheckServerSettings.statUrl = Wide(c.FaultStatUrl());
  CheckServerSettings.type = L"1";
  // GetPelInfo.dat is emptied before the values are written.
  starttest::WriteFileBytes(c.install() + L"\\ini\\GetPelInfo.dat", "");
  // The values hold &, =, #, % and a space, each of which a query string could split or change if
  // it were not encoded.
  WritePelInfo(L"2026-01-02 03:04:05", L"a&b=c#d", L"1", L"5% +x");
  ReportStartInfo();
  {
    down::FailureRecordLock lock;
    down::DownFailureInfo& info = down::DownFailureRecord();
    info.servername = L"host";
    info.port = 80;
    info.url = L"http://h/p?q=1&r=2#f";
    info.file = L"7-a&b.7z";
    info.msg = L"decompress fail";
    down::FailureHookScope hookCall;
    ReportDownFailure();
  }
  // Both reports went out on this thread, one after the other; each is told
  // apart by its page.
  std::vector<std::string> requests = c.StatRequests(2);
  ASSERT_EQ(2u, requests.size());
  // The two requests may arrive in either order, so the start report is moved to index 0.
  if (requests[0].find("qnby_info.php") != std::string::npos) std::swap(requests[0], requests[1]);
  const auto start = QueryPairs(requests[0]);
  // The start report carries four pairs and the failure report eight, and values are checked by
  // their position.
  ASSERT_EQ(4u, start.size());
  EXPECT_EQ("2026-01-02 03:04:05", start[0].second);
  EXPECT_EQ("a&b=c#d", start[1].second);
  EXPECT_EQ("5% +x", start[3].second);
  const auto failure = QueryPairs(requests[1]);
  ASSERT_EQ(8u, failure.size());
  EXPECT_EQ("http://h/p?q=1&r=2#f", failure[2].second);
  EXPECT_EQ("7-a&b.7z", failure[4].second);
  EXPECT_EQ("1", failure[6].second);
  EXPECT_EQ("decompress fail", failure[7].second);
  // &, = and # become %26, %3D and %23 and the space becomes %20, while letters, '.', ':', '/',
  // '~', '_' and '-' are left as they are.
  EXPECT_EQ("a%26b%3Dc%23d%20http://x.y/z~_-", PercentEncode("a&b=c#d http://x.y/z~_-"));
}

}  // namespace
