// vantora.exe as a process with its patch road: the real main window, the
// patch-server peer, real patches on nginx unpacked through ZrCompress.dll,
// and the recording double as the game client Morrow.exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "launcher_test_support.h"
#include "peers.h"
#include "road_fixture.h"
#include "running_program.h"

namespace {

using patchtest::RoadFolder;
using testsupport::RunningProgram;

constexpr DWORD kRoadWaitMs = 60000;

// The launcher's folder as shipped: vantora.exe, its skin, ZrCompress.dll, the
// patcher's settings, the client double as Morrow.exe, at client version 1001.
class VantoraRoad : public testing::Test {
 protected:
  void SetUp() override {
    if (!testpeers::Available()) GTEST_SKIP() << "no peers";
    folder_ = std::make_unique<RoadFolder>();
    launchertest::LayOutBuiltSkin(folder_->path() + L"\\");
    Copy(VANTORA_EXE, L"vantora.exe");
    Copy(ZRCOMPRESS_DLL, L"ZrCompress.dll");
    Copy(RECORDING_DOUBLE_EXE, L"Morrow.exe");
    client_ = L"TvNotRunning" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    WritePrivateProfileStringW(L"check", L"ProcessName", client_.c_str(),
                               (*folder_ / L"Morrowgate\\config.ini").c_str());
    folder_->WriteVersion(1001);
  }
  void Copy(const char* built, const wchar_t* name) {
    ASSERT_TRUE(CopyFileW(launchertest::BuiltPath(built).c_str(), (*folder_ / name).c_str(), FALSE));
  }
  std::unique_ptr<RunningProgram> Start(const std::wstring& currentFolder) {
    const std::wstring exe = *folder_ / L"vantora.exe";
    return std::make_unique<RunningProgram>(exe, L"\"" + exe + L"\" Zr", currentFolder);
  }
  static void ClickAt(HWND window, int x, int y) {
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  }
  std::string Read(const std::wstring& relative) const { return launchertest::ReadBytes(*folder_ / relative); }

  std::unique_ptr<RoadFolder> folder_;
  std::wstring client_;
};

// Started from another folder whose Testini.ini would skip the update, the
// launcher still reads its own settings: the patches are placed and the game
// starts from the launcher's folder.
TEST_F(VantoraRoad, StartedFromAnotherFolderPatchesItsOwnFolder) {
  folder_->ServeBuiltPatches(PATCH_FIXTURE_DIR, {1002, 1003});
  folder_->StartServer(1003);
  testfs::TempFolder elsewhere;
  WritePrivateProfileStringW(L"Test", L"Update", L"1", elsewhere.Wide(L"Testini.ini").c_str());

  auto program = Start(elsewhere.Wide());
  HWND window = program->WaitWindowNamed(L"TarvekPlatform", L"HV GMAE CENTER");
  ASSERT_NE(nullptr, window);
  ClickAt(window, 700, 535);  // gamestartbtn, Tarvek selected
  ASSERT_TRUE(patchtest::WaitUntil([&] { return !Read(L"Morrow.record").empty(); }, testtime::Scaled(kRoadWaitMs)));

  EXPECT_EQ(folder_->ReadVersionText(), "1003");
  EXPECT_EQ(Read(L"Tarvek\\patch-1002.txt"), "patch 1002");
  EXPECT_EQ(Read(L"Tarvek\\patch-1003.txt"), "patch 1003");
  EXPECT_EQ(Read(L"Tarvek\\last.txt"), "1003");
  EXPECT_EQ(Read(L"Morrow.record"), "\"" + launchertest::Utf8(*folder_ / L"Morrow.exe") + "\" Tarvek.exe quietmoss|" +
                                        launchertest::Utf8(folder_->path()) + "\n");
  // The road's stop mark is the launcher's own too.
  EXPECT_FALSE(Read(L"ini\\StopDown.ini").empty());
  EXPECT_FALSE(testfs::Exists(elsewhere.Wide(L"ini\\StopDown.ini")));
  ClickAt(window, 776, 20);  // closebtn
  EXPECT_EQ(0u, program->WaitExit(20000));
}

}  // namespace
