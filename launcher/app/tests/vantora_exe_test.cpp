// vantora.exe as a process, from a launcher folder in %TEMP%: the start gate,
// the window, the start count, a broken skin, closing; game starts as the
// recording doubles (Morrow.exe, play.exe) record them; the crash dump.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "child_exit.h"
#include "launcher_test_support.h"
#include "peers.h"
#include "running_program.h"
#include "skin/window_impl_base.h"

namespace {

using launchertest::Widen;
using testsupport::RunningProgram;

constexpr DWORD kExitWaitMs = 20000;

class VantoraExe : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = folder_.path() + L"vantora.exe";
    folder_.CopyProgram(launchertest::BuiltPath(VANTORA_EXE), L"vantora.exe");
  }
  std::unique_ptr<RunningProgram> Start(const std::wstring& arguments) {
    return std::make_unique<RunningProgram>(exe_, L"\"" + exe_ + L"\"" + (arguments.empty() ? L"" : L" " + arguments));
  }
  HWND MainWindow(RunningProgram& program) { return program.WaitWindowNamed(L"TarvekPlatform", L"HV GMAE CENTER"); }
  // Clicks a point of the main window's client area.
  void ClickAt(HWND window, int x, int y) {
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  std::wstring Counter(const wchar_t* key) {
    wchar_t text[64] = {};
    GetPrivateProfileStringW(L"INFO", key, L"<none>", text, 64, (folder_.path() + L"ini\\GetPlatformInfo.dat").c_str());
    return text;
  }
  launchertest::LauncherFolder folder_;
  std::wstring exe_;
};

TEST_F(VantoraExe, WithoutTheTokenEndsAtOnceAndTouchesNothing) {
  for (const wchar_t* arguments : {L"", L"zr", L"Z r", L"ZR"}) {
    auto program = Start(arguments);
    ASSERT_TRUE(program->started());
    EXPECT_EQ(0xFFFFFFFFu, program->WaitExit(kExitWaitMs)) << arguments;
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder_.path() + L"ini\\GetPlatformInfo.dat").c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder_.path() + L"Download").c_str()));
}

TEST_F(VantoraExe, WithTheTokenShowsTheCentredWindowAndCountsTheStart) {
  WritePrivateProfileStringW(L"INFO", L"TarvekCount", L"4", (folder_.path() + L"ini\\GetPlatformInfo.dat").c_str());
  int starts = 0;
  for (const wchar_t* arguments : {L"Zr", L"aZrb", L"ZrZr"}) {
    auto program = Start(arguments);
    HWND window = MainWindow(*program);
    ASSERT_NE(nullptr, window) << arguments;
    ++starts;
    // The window shows while it is created; centring and the count follow.
    const DWORD since = GetTickCount();
    while (Counter(L"StartCount") != std::to_wstring(starts) && GetTickCount() - since < kExitWaitMs) Sleep(20);
    EXPECT_EQ(0, GetWindowLongW(window, GWL_STYLE) & WS_MAXIMIZEBOX);
    RECT rc{}, area{};
    GetWindowRect(window, &rc);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(800, rc.right - rc.left);
    EXPECT_EQ(572, rc.bottom - rc.top);
    EXPECT_NEAR((area.left + area.right) / 2, (rc.left + rc.right) / 2, 1);
    EXPECT_NEAR((area.top + area.bottom) / 2, (rc.top + rc.bottom) / 2, 1);
    EXPECT_EQ(std::to_wstring(starts), Counter(L"StartCount"));
    ClickAt(window, 776, 20);  // closebtn
    EXPECT_EQ(0u, program->WaitExit(kExitWaitMs)) << arguments;
  }
  EXPECT_EQ(L"4", Counter(L"TarvekCount"));
  EXPECT_EQ(L"<none>", Counter(L"QnbyCount"));
}

TEST_F(VantoraExe, ABrokenSkinIsReportedInABoxThenExitCode2) {
  folder_.WriteFile(L"data2\\platformskin\\platform.xml", "<Window size=\"800,572\"><Button name=\"x\">");
  auto program = Start(L"Zr");
  EXPECT_TRUE(program->AnswerBox(L"Skin", IDOK));
  EXPECT_EQ(static_cast<DWORD>(DuiLib::kSkinFailureExitCode), program->WaitExit(kExitWaitMs));
}

TEST_F(VantoraExe, ASkinWithoutTheOptionalControlsStarts) {
  std::string skin = folder_.ReadFile(L"data2\\platformskin\\platform.xml");
  for (const char* name : {"settingbtn", "mtarvekbtn", "ieact"}) {
    const size_t at = skin.find(std::string("name=\"") + name + "\"");
    ASSERT_NE(std::string::npos, at) << name;
    skin.replace(at, 6 + std::strlen(name), std::string("name=\"gone") + name);
  }
  folder_.WriteFile(L"data2\\platformskin\\platform.xml", skin);
  auto program = Start(L"Zr");
  HWND window = MainWindow(*program);
  ASSERT_NE(nullptr, window);
  ClickAt(window, 776, 20);
  EXPECT_EQ(0u, program->WaitExit(kExitWaitMs));
}

TEST_F(VantoraExe, SystemCloseOfTheMainWindowEndsWithZero) {
  auto program = Start(L"Zr");
  HWND window = MainWindow(*program);
  ASSERT_NE(nullptr, window);
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(0u, program->WaitExit(kExitWaitMs));
}

// Either close ends the message loop, and the orderly end undoes the download
// library's start of the socket library (the test build's static tells it at
// the normal exit).
TEST_F(VantoraExe, OrderlyEndUndoesTheSocketLibraryStart) {
  folder_.CopyProgram(launchertest::BuiltPath(VANTORA_MARKED_EXE), L"vantora.exe");
  const std::wstring ended = folder_.path() + L"socket_library_ended.marker";
  const std::wstring running = folder_.path() + L"socket_library_running.marker";
  const struct {
    const char* what;
    bool closeButton;
  } kCloses[] = {{"the close button", true}, {"the system close", false}};
  for (const auto& close : kCloses) {
    SCOPED_TRACE(close.what);
    DeleteFileW(ended.c_str());
    DeleteFileW(running.c_str());
    auto program = Start(L"Zr");
    HWND window = MainWindow(*program);
    ASSERT_NE(nullptr, window);
    if (close.closeButton) {
      ClickAt(window, 776, 20);
    } else {
      PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    EXPECT_EQ(0u, program->WaitExit(kExitWaitMs));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(ended.c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(running.c_str()));
  }
}


// Game starts through the real window: Quenby's button then the start
// button; Tarvek through the start with no patch road starts no update, so
// Tarvek's command lines are checked in process (main_window_test).
TEST_F(VantoraExe, QuenbyStartsPlayQuotedFromAFolderWithABlank) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  const std::wstring games = folder_.path() + L"my games";
  CreateDirectoryW(games.c_str(), nullptr);
  folder_.CopyProgram(launchertest::BuiltPath(RECORDING_DOUBLE_EXE), L"my games\\play.exe");
  // Without quoting, "<folder>\my games\play.exe" would start <folder>\my.exe.
  folder_.CopyProgram(launchertest::BuiltPath(RECORDING_DOUBLE_EXE), L"my.exe");
  const std::string tag = "vantorastart" + std::to_string(GetCurrentProcessId());
  folder_.WriteFile(L"data2\\platformskin\\config.ini",
                    "[path]\r\nqnby=" + launchertest::Utf8(games) + "\r\n");
  auto program = Start(L"Zr");
  HWND window = MainWindow(*program);
  ASSERT_NE(nullptr, window);
  ClickAt(window, 110, 145);  // qnbybtn
  ClickAt(window, 700, 535);  // gamestartbtn
  const std::wstring record = games + L"\\play.record";
  const DWORD start = GetTickCount();
  while (launchertest::ReadBytes(record).empty() && GetTickCount() - start < kExitWaitMs) Sleep(50);
  EXPECT_EQ("\"" + launchertest::Utf8(games) + "\\play.exe\"|" + launchertest::Utf8(games) + "\n", launchertest::ReadBytes(record));
  EXPECT_EQ("", launchertest::ReadBytes(folder_.path() + L"my.record"));
  EXPECT_EQ(L"1", Counter(L"QnbyCount"));
  ClickAt(window, 776, 20);
  EXPECT_EQ(0u, program->WaitExit(kExitWaitMs));
}

}  // namespace

namespace {

TEST(LauncherCrashDump, AFaultAfterTheMainWindowObjectWritesTheDump) {
  launchertest::LauncherFolder folder;
  const std::wstring exe = launchertest::BuiltPath(CRASH_CHILD_EXE);
  testsupport::RunningProgram child(exe, L"\"" + exe + L"\"", folder.path());
  ASSERT_TRUE(child.started());
  DWORD code = 0;
  // A dump takes long under a loaded wine; it is whole once the child has ended.
  ASSERT_TRUE(testsupport::WaitChildExit(child.handle(), &code));
  EXPECT_EQ("MDMP", folder.ReadFile(L"ZrBrimwell.dmp").substr(0, 4));
}

}  // namespace
