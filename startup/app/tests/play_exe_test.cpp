// play.exe end to end under Xvfb: its boxes answered through their controls,
// the companion's quit, the system close. Real HKLM keys (32-bit view), so the
// cases run one at a time under the play_registry lock, registered apart with
// SUITE_PLAY_EXE=1.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <shlobj.h>

#include "peers.h"
#include "play_resource_ids.h"
#include "play_test_support.h"
#include "running_program.h"
#include "startup/play_engine.h"
#include "screenshot.h"
#include "test_support.h"
#include "time_factor.h"

namespace {

using testsupport::RunningProgram;

using starttest::PathExists;
using starttest::ReadFileBytes;
using starttest::WriteFileBytes;

constexpr DWORD kWindowWaitMs = 60000;
constexpr DWORD kRequestWaitMs = 30000;
// Gaps between the 1 KiB pieces of a throttled package download: the largest
// package (about 70 KiB, fetched as two parts side by side) then takes about
// 2 s, or 7 s with the slow gap.
constexpr int kThrottledPieceGapMs = 60;
constexpr int kSlowPieceGapMs = 200;
constexpr REGSAM kView32 = KEY_WOW64_32KEY;
// Opaque flat colours of play's pictures: the frame background's band and the
// progress bar's background.
constexpr COLORREF kFrameBandColour = RGB(32, 96, 160);
constexpr COLORREF kProgressBackColour = RGB(60, 60, 90);
constexpr COLORREF kProgressFillColour = RGB(230, 180, 40);
// A point of the bar that its fill covers from a fill width of 2 on.
constexpr POINT kFillProbe = {3, 66};
// The progress bar's rows from here down lie below its spark.
constexpr int kBarRowsBelowSpark = 85;

bool Enabled() {
  const char* flag = std::getenv("SUITE_PLAY_EXE");
  return flag && std::string(flag) == "1" && testpeers::Available();
}

void DeleteKey(const wchar_t* path) { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, kView32, 0); }

void CreateKey(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE | kView32, nullptr, &key, nullptr) == 0)
    RegCloseKey(key);
}

bool ReadDword(const wchar_t* path, const wchar_t* name, DWORD* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | kView32, &key) != ERROR_SUCCESS) return false;
  DWORD size = sizeof *value, type = 0;
  const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                  type == REG_DWORD;
  RegCloseKey(key);
  return ok;
}

void SetText(const wchar_t* path, const wchar_t* name, const std::wstring& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE | kView32, nullptr, &key, nullptr) != 0) return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

std::wstring ReadText(const wchar_t* path, const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | kView32, &key) != ERROR_SUCCESS) return L"";
  RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  return value;
}

std::wstring DesktopFolder() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, path);
  return path;
}

// The install folder play picks when the registry names none.
std::wstring DefaultInstallFolder() {
  const int64_t e = DriveFreeGiB(L"e:\\"), d = DriveFreeGiB(L"d:\\"), c = DriveFreeGiB(L"c:\\");
  const wchar_t* drive = (e >= d && e >= c) ? L"e:\\" : (d >= c ? L"d:\\" : L"c:\\");
  return std::wstring(drive) + (Is64BitWindows() ? L"program files (x86)\\PEL" : L"program files\\PEL");
}

// Waits until a window's thread has handled the posted messages queued so
// far: between the answers of two sends the thread takes at least one posted
// message (when any is queued) and handles it. Each posted key may queue one
// more message (the WM_CHAR its translation posts), hence twice as many.
void Settle(HWND window, int postedMessages) {
  DWORD_PTR ignored = 0;
  for (int i = 0; i <= 2 * postedMessages; ++i) SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
}

void PressKeys(HWND box) {
  int posted = 0;
  for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
    PostMessageW(box, WM_KEYDOWN, key, 0);
    PostMessageW(GetDlgItem(box, IDC_BOX_CONFIRM), WM_KEYDOWN, key, 0);
    posted += 2;
  }
  Settle(box, posted);
}

// Window walks (a callback is stdcall on i686, so no lambdas).
BOOL CALLBACK MatchFrame(HWND window, LPARAM found) {
  auto* result = reinterpret_cast<std::pair<DWORD, HWND>*>(found);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HWND owner = GetWindow(window, GW_OWNER);
  if (pid != result->first || !GetDlgItem(window, IDC_STATUS_LABEL) || !owner) return TRUE;
  result->second = owner;
  return FALSE;
}

BOOL CALLBACK MatchControlDialog(HWND window, LPARAM found) {
  if (!GetDlgItem(window, IDC_STATUS_LABEL)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The frame of play's process: the owner of the control dialog, the window
// holding the status label.
HWND FrameOfProcess(DWORD processId) {
  std::pair<DWORD, HWND> search{processId, nullptr};
  EnumWindows(&MatchFrame, reinterpret_cast<LPARAM>(&search));
  return search.second;
}

HWND FrameOf(HWND anyWindowOfPlay) {
  DWORD processId = 0;
  GetWindowThreadProcessId(anyWindowOfPlay, &processId);
  return FrameOfProcess(processId);
}

class PlayExe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Enabled()) GTEST_SKIP() << "play.exe runs only with SUITE_PLAY_EXE=1 and the loopback peers";
    ClearKeys();
  }
  void TearDown() override {
    if (Enabled()) ClearKeys();
  }
  static void ClearKeys() {
    DeleteKey(L"Software\\Holvane\\PelTarvek");
    DeleteKey(L"SOFTWARE\\Microsoft\\TARVEK_STARTUP");
    DeleteKey(L"SOFTWARE\\Holvane");
  }
  // play.exe (or another build of it) copied into folder.
  static std::wstring PlacePlay(const std::wstring& folder, const char* built = PLAY_EXE) {
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring exe = folder + L"\\play.exe";
    EXPECT_TRUE(CopyFileW(starttest::Wide(testpeers::UnixToWinePath(built)).c_str(), exe.c_str(), FALSE));
    return exe;
  }
  // The default folder's settings: a check list nginx does not have.
  void PrepareDefaultFolder(const char* language) {
    const std::wstring ini = DefaultInstallFolder() + L"\\ini";
    SHCreateDirectory(ini);
    DeleteFileW((ini + L"\\LanguageSetup.ini").c_str());
    if (language) WriteFileBytes(ini + L"\\LanguageSetup.ini", std::string("[language]\r\nlanguage=") + language + "\r\n");
    WriteFileBytes(ini + L"\\AutoCheck2.ini", "[config]\r\nCheckDatUrl=" + case_.NginxBase() +
                                                  "/lists/missing\r\nStatUrl=" + case_.FaultStatUrl() + "\r\n");
  }
  static void SHCreateDirectory(const std::wstring& path) {
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
      CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(path.c_str(), nullptr);
  }

  playtest::PlayCase case_;
};

// No install path: the language box; Arabic is stored, the check against a
// missing list fails into the retry box, whose Cancel ends play with 0. The
// boxes ignore Enter and Escape; the quoted start runs no companion; with the
// publisher key the control dialog's handle is recorded.
TEST_F(PlayExe, LanguageBoxThenRetryBoxCancel) {
  CreateKey(L"SOFTWARE\\Holvane");
  PrepareDefaultFolder(nullptr);
  const std::wstring folder = case_.temp(L"app");
  const std::wstring exe = PlacePlay(folder);
  playtest::PlaceDouble(folder + L"\\Update.exe", "exit 0");
  RunningProgram play(exe, L"\"" + exe + L"\"");
  ASSERT_TRUE(play.started());

  HWND box = play.WaitWindowWith(IDC_BOX_CONFIRM, IDC_BOX_LANGUAGE);
  ASSERT_NE(box, nullptr) << "no language box";
  DWORD login = 0;
  PressKeys(box);
  EXPECT_TRUE(IsWindow(box) && IsWindowVisible(box)) << "Enter or Escape closed the language box";
  SendMessageW(GetDlgItem(box, IDC_BOX_LANGUAGE), CB_SETCURSEL, 1, 0);
  SendMessageW(GetDlgItem(box, IDC_BOX_CONFIRM), BM_CLICK, 0, 0);

  HWND retry = play.WaitWindowWith(IDC_BOX_CONFIRM, IDC_BOX_DOWNLOAD);
  ASSERT_NE(retry, nullptr) << "no retry box";
  PressKeys(retry);
  EXPECT_TRUE(IsWindow(retry) && IsWindowVisible(retry)) << "Enter or Escape closed the retry box";
  if (ReadDword(L"SOFTWARE\\Holvane", L"47LoginHandle", &login)) {
    HWND statusOwner = nullptr;
    EnumThreadWindows(GetWindowThreadProcessId(retry, nullptr), &MatchControlDialog,
                      reinterpret_cast<LPARAM>(&statusOwner));
    ASSERT_NE(statusOwner, nullptr);
    EXPECT_EQ(login, static_cast<DWORD>(reinterpret_cast<uintptr_t>(statusOwner) * 2 + 6));
  } else {
    ADD_FAILURE() << "47LoginHandle not written under the publisher key";
  }
  SendMessageW(GetDlgItem(retry, IDC_BOX_CANCEL), BM_CLICK, 0, 0);
  EXPECT_EQ(play.WaitExit(20000), 0u);
  EXPECT_NE(ReadFileBytes(DefaultInstallFolder() + L"\\ini\\LanguageSetup.ini").find("language=ar"), std::string::npos);
  EXPECT_FALSE(PathExists(folder + L"\\Update.record")) << "a quoted start ran the companion";
}

// An install with an update: a running game client makes play ask (Updating);
// Confirm ends the client, the packages are placed, the shortcut and STARTUP
// written, the patcher started, exit 0. During the (throttled) download the
// screen shows the frame and, over it, the control dialog's progress bar.
TEST_F(PlayExe, UpdateWithRunningClientThenGameStart) {
  case_.PrepareInstall("three", "", case_.TrickleBase(kThrottledPieceGapMs));
  const std::wstring install = case_.install();
  SetText(L"Software\\Holvane\\PelTarvek", L"Path", install);
  const std::wstring exe = PlacePlay(install);
  const std::wstring link = DesktopFolder() + L"\\quenby.lnk";
  DeleteFileW(link.c_str());
  const std::wstring client = case_.temp(L"client\\Brannock.exe");
  playtest::PlaceDouble(client, "stay");
  RunningProgram running(client, L"\"" + client + L"\"");
  ASSERT_TRUE(running.started());

  RunningProgram play(exe, L"\"" + exe + L"\"");
  ASSERT_TRUE(play.started());
  HWND question = play.WaitWindowWith(IDC_BOX_CONFIRM, IDC_BOX_DOWNLOAD);
  ASSERT_NE(question, nullptr) << "no Updating question";
  HWND frame = FrameOf(question);
  ASSERT_NE(frame, nullptr);
  SendMessageW(GetDlgItem(question, IDC_BOX_CONFIRM), BM_CLICK, 0, 0);
  ASSERT_FALSE(case_.TrickleRequests(1, kRequestWaitMs).empty()) << "no package requested";
  RECT place{};
  GetWindowRect(frame, &place);
  {
    // The frame's background band (an opaque flat colour of the picture),
    // taken while the packages still come: nothing is placed yet.
    testtools::ScreenCapture capture;
    ASSERT_TRUE(capture.valid());
    ASSERT_EQ(ReadFileBytes(install + L"\\bin\\core.dll"), "old core") << "the capture came after the download";
    ASSERT_EQ(play.WaitExit(0), STILL_ACTIVE);
    EXPECT_EQ(capture.At(place.left + 100, place.top + 465), kFrameBandColour);
    capture.SavePng(case_.temp(L"screen.png"));
  }
  HWND dialog = play.WaitWindowWith(IDC_PROGRESS_BAR);
  ASSERT_NE(dialog, nullptr) << "no progress bar";
  RECT bar{};
  GetWindowRect(GetDlgItem(dialog, IDC_PROGRESS_BAR), &bar);
  EXPECT_TRUE(play.WaitScreen([&bar](const testtools::ScreenCapture& capture) {
    return capture.At(bar.left + 8, bar.top + 8) == kProgressBackColour;
  })) << "the control dialog is not on screen over the frame";
  EXPECT_EQ(play.WaitExit(60000), 0u);
  EXPECT_NE(running.WaitExit(5000), STILL_ACTIVE) << "the game client still runs";
  for (const wchar_t* file : {L"bin\\core.dll", L"data\\map.dat", L"ui\\text_en.dat", L"sound\\theme.ogg"}) {
    EXPECT_EQ(ReadFileBytes(playtest::PlaySetPath(std::wstring(L"installed\\") + file)),
              ReadFileBytes(install + L"\\" + file))
        << starttest::Narrow(file);
  }
  EXPECT_EQ(starttest::ShortcutTarget(link), starttest::Narrow(install + L"\\play.exe"));
  EXPECT_EQ(ReadText(L"SOFTWARE\\Microsoft\\TARVEK_STARTUP", L"STARTUP"), install);
  EXPECT_EQ(playtest::WaitRecordLines(install + L"\\Morrow", 1).size(), 1u);
  DeleteFileW(link.c_str());
}

// With the Simplified Chinese table the status label keeps its start place,
// whose lower rows lie on the progress bar: the bar's repaints leave the
// label's text on screen during the download.
TEST_F(PlayExe, StatusTextStaysOverTheBarInSimplifiedChinese) {
  case_.PrepareInstall("three", "", case_.TrickleBase(kThrottledPieceGapMs));
  const std::wstring install = case_.install();
  WriteFileBytes(install + L"\\ini\\LanguageSetup.ini", "[language]\r\nlanguage=jt\r\n");
  SetText(L"Software\\Holvane\\PelTarvek", L"Path", install);
  const std::wstring exe = PlacePlay(install);
  const std::wstring link = DesktopFolder() + L"\\quenby.lnk";
  RunningProgram play(exe, L"\"" + exe + L"\"");
  ASSERT_TRUE(play.started());
  HWND dialog = play.WaitWindowWith(IDC_PROGRESS_BAR);
  ASSERT_NE(dialog, nullptr) << "no progress bar";
  RECT label{}, bar{};
  GetWindowRect(GetDlgItem(dialog, IDC_STATUS_LABEL), &label);
  GetWindowRect(GetDlgItem(dialog, IDC_PROGRESS_BAR), &bar);
  const RECT band{label.left, bar.top + kBarRowsBelowSpark, label.right, std::min(label.bottom, bar.bottom)};
  ASSERT_LT(band.top, band.bottom) << "the status label does not reach into the bar";
  // Once the bar shows its fill (a progress message was handled), the text
  // must still be there.
  EXPECT_TRUE(play.WaitScreen([&band, &bar](const testtools::ScreenCapture& capture) {
    if (capture.At(bar.left + kFillProbe.x, bar.top + kFillProbe.y) != kProgressFillColour) return false;
    for (int y = band.top; y < band.bottom; ++y) {
      for (int x = band.left; x < band.right; ++x) {
        if (capture.At(x, y) == RGB(255, 255, 255)) return true;  // the label's white text
      }
    }
    return false;
  })) << "the status text is covered by the progress bar";
  EXPECT_EQ(play.WaitExit(60000), 0u);
  DeleteFileW(link.c_str());
}

// Any other command line starts the companion, by its full path even in a
// folder with a space beside a program named like the folder's first word;
// its "Quit" ends p2p.exe and play with 0.
TEST_F(PlayExe, CompanionQuitEndsPlayAndP2p) {
  PrepareDefaultFolder("en");
  const std::wstring games = case_.temp(L"my games");
  const std::wstring exe = PlacePlay(games);
  playtest::PlaceDouble(case_.temp(L"my.exe"), "exit 0");
  playtest::PlaceDouble(games + L"\\Update.exe", std::string("write 300 abcde") + std::string("Quit\\0"));
  const std::wstring p2p = case_.temp(L"P2P.EXE");
  playtest::PlaceDouble(p2p, "stay");
  RunningProgram peer(p2p, L"\"" + p2p + L"\"");
  ASSERT_TRUE(peer.started());

  RunningProgram play(exe, exe);  // unquoted: the companion starts
  ASSERT_TRUE(play.started());
  const std::vector<std::string> record = playtest::WaitRecordLines(games + L"\\Update", 1);
  ASSERT_EQ(record.size(), 1u) << "companion not started";
  const DWORD recorded = GetTickCount();
  EXPECT_EQ(play.WaitExit(10000), 0u);
  EXPECT_LE(GetTickCount() - recorded, 2000u);
  EXPECT_NE(peer.WaitExit(5000), STILL_ACTIVE) << "p2p.exe not ended";
  EXPECT_EQ(record[0].rfind("\"", 0), 0u) << record[0];
  EXPECT_FALSE(PathExists(case_.temp(L"my.record"))) << "the unquoted companion line started my.exe";
}

// A close of the frame in the middle of a throttled download, as its system
// menu sends it and as the close message itself, ends play at once with 0: no
// crash dump and no static destructor run under the download's workers, and
// the control dialog (the workers' IPlayUi, which a worker returning from a
// blocking send calls into) is never destroyed while the process runs; the
// download library's start of the socket library is undone first.
TEST_F(PlayExe, CloseDuringDownloadEndsWithoutStaticDestructors) {
  const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
  } kCloses[] = {
      {"system menu close", WM_SYSCOMMAND, SC_CLOSE},
      {"close message", WM_CLOSE, 0},
  };
  for (const auto& close : kCloses) {
    SCOPED_TRACE(close.name);
    playtest::PlayCase row;
    row.PrepareInstall("three", "", row.TrickleBase(kSlowPieceGapMs));
    const std::wstring install = row.install();
    SetText(L"Software\\Holvane\\PelTarvek", L"Path", install);
    const std::wstring exe = PlacePlay(install, PLAY_MARKED_EXE);
    RunningProgram play(exe, L"\"" + exe + L"\"");
    ASSERT_TRUE(play.started());
    ASSERT_FALSE(row.TrickleRequests(1, kRequestWaitMs).empty()) << "no package requested";
    HWND frame = FrameOfProcess(play.id());
    ASSERT_NE(frame, nullptr) << "no frame";
    ASSERT_EQ(play.WaitExit(0), STILL_ACTIVE);
    PostMessageW(frame, close.message, close.wParam, 0);
    EXPECT_EQ(play.WaitExit(20000), 0u);
    EXPECT_EQ(ReadFileBytes(install + L"\\bin\\core.dll"), "old core") << "the download had ended before the close";
    EXPECT_FALSE(PathExists(install + L"\\destructor.marker")) << "static destructors ran";
    EXPECT_FALSE(PathExists(install + L"\\control_dialog.marker"))
        << "the control dialog was destroyed before the process ended";
    EXPECT_FALSE(PathExists(install + L"\\play.dmp"));
    // The orderly end undid the download library's start of the socket library.
    EXPECT_TRUE(PathExists(install + L"\\socket_library_ended.marker"));
    EXPECT_FALSE(PathExists(install + L"\\socket_library_running.marker"));
  }
}

// A std::function<void()> laid out as play's library holds one, written into
// play's memory, whose call ends play (ExitProcess, kernel32 lies at the same
// address in both processes): what another program could make play run if
// 0x5C9 called what its wParam points to. Its address, or null.
void* PlantCallThatEndsPlay(HANDLE process) {
  struct {
    void* functor[2];
    void* manager;  // not null: the function is not empty
    void* invoker;
  } fake{};
  fake.manager = &fake;
  fake.invoker = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ExitProcess"));
  void* remote = VirtualAllocEx(process, nullptr, sizeof fake, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (remote && !WriteProcessMemory(process, remote, &fake, sizeof fake, nullptr)) return nullptr;
  return remote;
}

// The control dialog's handle is published for outside programs: its private
// 0x5C9 from another process, with a wild wParam or one pointing to a call
// planted in play's memory, makes play run nothing. play goes on with its
// download and a close still ends it with 0.
TEST_F(PlayExe, PrivateRunMessageFromAnotherProcessRunsNothing) {
  playtest::PlayCase row;
  row.PrepareInstall("three", "", row.TrickleBase(kSlowPieceGapMs));
  const std::wstring install = row.install();
  SetText(L"Software\\Holvane\\PelTarvek", L"Path", install);
  const std::wstring exe = PlacePlay(install);
  RunningProgram play(exe, L"\"" + exe + L"\"");
  ASSERT_TRUE(play.started());
  HWND dialog = play.WaitWindowWith(IDC_PROGRESS_BAR);
  ASSERT_NE(dialog, nullptr) << "no progress bar";
  void* planted = PlantCallThatEndsPlay(play.handle());
  ASSERT_NE(planted, nullptr);
  for (const WPARAM wild : {reinterpret_cast<WPARAM>(planted), static_cast<WPARAM>(0x12345678), static_cast<WPARAM>(0)}) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(dialog, 0x5C9, wild, 0, SMTO_BLOCK, 5000, &ignored);
  }
  EXPECT_EQ(play.WaitExit(500), STILL_ACTIVE);
  EXPECT_EQ(ReadFileBytes(install + L"\\bin\\core.dll"), "old core") << "the download had ended before the message";
  HWND frame = FrameOfProcess(play.id());
  ASSERT_NE(frame, nullptr) << "no frame";
  PostMessageW(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(play.WaitExit(20000), 0u);
  EXPECT_FALSE(PathExists(install + L"\\play.dmp"));
}

}  // namespace
