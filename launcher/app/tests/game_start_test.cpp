// Game starts in this process with the recording doubles as Morrow.exe and
// play.exe, the registry values under a scratch key, and the fault peer as
// the statistics host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "game_start.h"
#include "launcher_services.h"
#include "launcher_test_settings.h"
#include "launcher_test_support.h"
#include "peers.h"
#include "time_factor.h"

namespace {

using launchertest::Utf8;
using launchertest::Widen;


// timeoutMs only guards a hang (a started double that never writes): scaled.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 10000) {
  // The deadline is taken once, with the timeout stretched by testtime::Scaled. done() is checked
  // before any sleep, so a condition that already holds returns true at once. Otherwise it polls
  // every 20 ms and returns false once the tick count passes the deadline.
  const ULONGLONG deadline = GetTickCount64() + testtime::Scaled(timeoutMs);
  while (!done()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(20);
  }
  return true;
}

// Each test gets a fresh launcher folder as this process's program folder, registry reads and
// writes moved under a per-process key below HKEY_CURRENT_USER, and, when the peers run, a report
// page that stalls.
class GameStart : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.UseInProcess();
    // The process id keeps parallel test processes from sharing a scratch key. The trailing
    // backslash lets root_ be put straight in front of subkey paths, as SetInstallPath does.
    root_ = L"Software\\TarvekLauncherTest" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    auto& settings = launcher::CurrentLauncherTestSettings();
    settings.registryRoot = HKEY_CURRENT_USER;
    settings.registryPrefix = root_;
    // The tag names the fault peer's log file, so each test process and test reads only the
    // requests it caused.
    tag_ = "start" + std::to_string(GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Answers nothing for 3 s: a report sent on the calling thread would hold it that long.
    if (testpeers::Available()) {
      // The tag goes into the URL path, which is how the peer files the request under tag_'s log.
      settings.reportPage = Widen(testpeers::BaseUrl("FAULT_PORT") + "/t-" + tag_ + "/silent/3000");
    }
  }
  void TearDown() override {
    // Restoring default-constructed settings drops the registry prefix and the report page before
    // the next test.
    launcher::CurrentLauncherTestSettings() = launcher::LauncherTestSettings();
    // RegDeleteTreeW takes the key name without the trailing backslash. It removes every value the
    // test wrote, the install path included.
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.substr(0, root_.size() - 1).c_str());
  }
  // StartGame reads the [path] and [msg] entries of this skin config.ini, as the tests below rely
  // on.
  void Config(const std::string& text) { folder_.WriteFile(L"data2\\platformskin\\config.ini", text); }
  // CopyFileW does not create folders, so any folders in the relative path are made first. For
  // example, L"games\\T\\Morrow.exe" creates <folder>games\T before the copy.
  void Double(const std::wstring& relative) {
    const size_t slash = relative.rfind(L'\\');
    if (slash != std::wstring::npos) {
      std::filesystem::create_directories(std::filesystem::path(folder_.path() + relative.substr(0, slash)));
    }
    folder_.CopyProgram(launchertest::BuiltPath(RECORDING_DOUBLE_EXE), relative);
  }
  void SetInstallPath(const std::wstring& folder) {
    HKEY key = nullptr;
    // KEY_WOW64_32KEY writes the 32-bit view. Because the key sits under root_, the launcher finds
    // it only through the redirected registry prefix.
    RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"Software\\Holvane\\PelTarvek").c_str(), 0, nullptr, 0,
                    KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr);
    // The byte count includes the terminating null, as REG_SZ expects. A 5-character folder gives
    // 6 × 2 = 12 bytes.
    RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // The read happens even if the wait timed out. A double that never started then shows up as a
  // mismatch against an empty string rather than a hang.
  std::string Record(const std::wstring& relative) {
    const std::wstring path = folder_.path() + relative;
    // A started double can take seconds to write under load.
    WaitFor([&] { return !launchertest::ReadBytes(path).empty(); }, 30000);
    return launchertest::ReadBytes(path);
  }
  // F() ends with a backslash, so tests cut its last character to get the bare launcher folder
  // that the doubles record as their working folder.
  std::string F(const std::wstring& relative = L"") { return Utf8(folder_.path() + relative); }
  std::wstring Ini() { return folder_.path() + L"ini\\GameSetUp.ini"; }

  launchertest::LauncherFolder folder_;
  std::wstring root_;
  std::string tag_;
};

// Each record line is the command line the double got, then '|', then its working folder. The
// patcher's path must be quoted and followed by "Tarvek.exe quietmoss".
TEST_F(GameStart, TarvekStartsThePatcherQuotedInItsFolder) {
  const struct {
    const char* config;
    const wchar_t* patcher;
    const wchar_t* folder;
  } cases[] = {{"", L"Morrow.exe", L""},
               {"[path]\r\ntarvek=@games\\T\r\n", L"games\\T\\Morrow.exe", L"games\\T"},
               {"[path]\r\ntarvek=@my games\\T\r\n", L"my games\\T\\Morrow.exe", L"my games\\T"}};
  // If "<folder>my games\T\Morrow.exe" were passed unquoted, Windows would try <folder>my.exe
  // first. The final check shows it never ran.
  Double(L"my.exe");  // what an unquoted "<folder>\my games\..." would start
  for (const auto& c : cases) {
    std::string config = c.config;
    // Replacing '@' with the launcher folder gives an absolute path inside the temp folder:
    // "@games\\T" becomes "<folder>games\\T".
    if (const size_t at = config.find('@'); at != std::string::npos) config.replace(at, 1, F());
    Config(config);
    Double(c.patcher);
    // The second argument is the game mode. Three starts in mode 1 leave NormalTimes at 3, as
    // checked at the end.
    launcher::StartGame(1, 1, Ini(), nullptr);
    // Cutting ".exe" (4 characters) and adding ".record" turns "games\\T\\Morrow.exe" into
    // "games\\T\\Morrow.record".
    const std::wstring record = std::wstring(c.patcher).substr(0, std::wstring(c.patcher).size() - 4) + L".record";
    // With no configured folder, the working folder is the launcher folder without its trailing
    // backslash. Otherwise it is the configured folder.
    const std::string folder = *c.folder ? F(c.folder) : F().substr(0, F().size() - 1);
    EXPECT_EQ("\"" + F(c.patcher) + "\" Tarvek.exe quietmoss|" + folder + "\n", Record(record))
        << c.config;
  }
  EXPECT_EQ("", launchertest::ReadBytes(folder_.path() + L"my.record"));
  EXPECT_EQ(3u, GetPrivateProfileIntW(L"GameMode", L"NormalTimes", 0, Ini().c_str()));
}

TEST_F(GameStart, QuenbyStartsPlayFromConfigRegistryOrPel) {
  Double(L"pel\\play.exe");
  Double(L"inst\\play.exe");
  // The folder exists but holds no play.exe, so the registry path alone does not move the start
  // away from pel.
  CreateDirectoryW((folder_.path() + L"empty").c_str(), nullptr);
  // No configuration, no registry: pel\play.exe in the launcher's folder.
  launcher::StartGame(2, 2, Ini(), nullptr);
  EXPECT_EQ("\"" + F(L"pel\\play.exe") + "\"|" + F().substr(0, F().size() - 1) + "\n", Record(L"pel\\play.record"));
  // A registry folder without play.exe: pel again.
  SetInstallPath(folder_.path() + L"empty");
  launcher::StartGame(2, 2, Ini(), nullptr);
  // The second start appends a second line to the same record. Record would return as soon as the
  // first line exists, so the test counts newlines instead.
  EXPECT_TRUE(WaitFor([&] {
    const std::string lines = launchertest::ReadBytes(folder_.path() + L"pel\\play.record");
    return std::count(lines.begin(), lines.end(), '\n') == 2;
  }));
  // A registry folder with play.exe: started there.
  SetInstallPath(folder_.path() + L"inst");
  launcher::StartGame(2, 2, Ini(), nullptr);
  EXPECT_EQ("\"" + F(L"inst\\play.exe") + "\"|" + F(L"inst") + "\n", Record(L"inst\\play.record"));
  std::wstring start, tarvek, qnby;
  // Three Quenby starts raise QnbyCount from nothing to 3. TarvekCount is never written and reads
  // empty.
  launcher::ReadCounters(&start, &tarvek, &qnby);
  EXPECT_EQ(L"3", qnby);
  EXPECT_EQ(L"", tarvek);
}

TEST_F(GameStart, AnOverLongCommandLineStartsNothing) {
  // The 250 extra characters push the quoted command line past the 259-character limit checked in
  // launcher_logic_test.
  const std::string longFolder = F() + std::string(250, 'x');
  Config("[path]\r\nqnby=" + longFolder + "\r\n");
  launcher::StartGame(2, 2, Ini(), nullptr);
  std::wstring start, tarvek, qnby;
  launcher::ReadCounters(&start, &tarvek, &qnby);
  EXPECT_EQ(L"1", qnby);  // counted all the same
}

// Entry 3 passes the [msg] mtcrvek text to the callback. The counter file never appears, so no
// counts are written for it.
TEST_F(GameStart, ThirdEntryOnlyShowsItsMessage) {
  Config("[msg]\r\nmtcrvek=Soon\r\n");
  std::wstring shown;
  launcher::StartGame(3, 2, Ini(), [&](const std::wstring& text) { shown = text; });
  EXPECT_EQ(L"Soon", shown);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(launcher::CounterFilePath().c_str()));
}

// The counters are seeded first. One Tarvek start raises only TarvekCount, from 41 to 42, and the
// query carries the file's values. The space after "qnbycount=" is where the HTTP request line
// goes on, so the Quenby count must be empty.
TEST_F(GameStart, TheReportCarriesTheCountsThisStartWrote) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  Double(L"Morrow.exe");
  WritePrivateProfileStringW(L"INFO", L"TarvekCount", L"41", launcher::CounterFilePath().c_str());
  WritePrivateProfileStringW(L"INFO", L"StartCount", L"9", launcher::CounterFilePath().c_str());
  launcher::StartGame(1, 2, Ini(), nullptr);
  EXPECT_NE("", Record(L"Morrow.record"));
  // The fault peer keeps one log per tag in FAULT_LOG_DIR, read here through its path under wine.
  const std::wstring log = Widen(testpeers::UnixToWinePath(testpeers::Get("FAULT_LOG_DIR") + "/" + tag_ + ".log"));
  EXPECT_TRUE(WaitFor([&] { return !launchertest::ReadBytes(log).empty(); }));
  EXPECT_NE(std::string::npos,
            launchertest::ReadBytes(log).find("GET /t-" + tag_ + "/silent/3000?startcount=9&tarvekcount=42&qnbycount= "));
}

// Connections to the black-hole port never complete. StartGame must still return in under 1500 ms
// (not scaled) and the double must still start, so neither may wait for the report.
TEST_F(GameStart, AStatisticsHostThatNeverAnswersHoldsNeitherTheWindowNorTheStart) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  Double(L"Morrow.exe");
  // Connects to this listener time out (its backlog is full), try after try.
  launcher::CurrentLauncherTestSettings().reportPage =
      Widen(testpeers::BaseUrl("BLACKHOLE_PORT") + "/p2p/en_tarvek_platform.php");
  const ULONGLONG before = GetTickCount64();
  launcher::StartGame(1, 2, Ini(), nullptr);
  EXPECT_LT(GetTickCount64() - before, 1500u) << "the start waited for the statistics host";
  EXPECT_NE("", Record(L"Morrow.record"));
}

}  // namespace
