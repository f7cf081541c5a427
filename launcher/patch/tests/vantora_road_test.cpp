// The road behind the real main window: vantora.exe as a process (real
// patches on nginx unpacked through ZrCompress.dll, the recording double as
// the game client Morrow.exe), and the window in this process for its cancel
// button; the patch-server peer in both.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/text.h"
#include "launcher/patch/p2p_pipe.h"
#include "launcher/patch/road_test_settings.h"
#include "launcher/patch/stop_mark.h"
#include "launcher/patch/window_road.h"
#include "launcher_start.h"
#include "launcher_test_support.h"
#include "main_window.h"
#include "peers.h"
#include "road_fixture.h"
#include "running_program.h"
#include "skin_test_support.h"
#include "thread_end_watch.h"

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
  skintest::ClickAt(window, {700, 535});  // gamestartbtn, Tarvek selected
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
  skintest::ClickAt(window, {776, 20});  // closebtn
  EXPECT_EQ(0u, program->WaitExit(20000));
}

// The main window in this process with the road plugged in as vantora.exe
// plugs it; the road's update and cancel threads are watched, so a test knows
// when each has returned, and the end messages the window takes are recorded.
launcher::PatchRoad g_road;
HANDLE g_roadEnded = nullptr;
// The last road thread's real end, a moment after g_roadEnded. The window
// starts no new road before then: a start clicked in between is not taken.
testsupport::ThreadEndWatch g_roadThread;
HANDLE g_cancelEnded = nullptr;
std::mutex g_endLock;
std::vector<UINT> g_ends;  // guarded by g_endLock

DWORD WINAPI WatchedUpdate(LPVOID window) {
  g_roadThread.Mark();
  const DWORD result = g_road.UpdateThread(window);
  SetEvent(g_roadEnded);
  return result;
}

DWORD WINAPI WatchedCancel(LPVOID window) {
  const DWORD result = g_road.CancelThread(window);
  SetEvent(g_cancelEnded);
  return result;
}

LRESULT CALLBACK RecordEnds(int code, WPARAM removal, LPARAM message) {
  const MSG* msg = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removal == PM_REMOVE && msg->message >= launcher::kUpdateStoppedMessage &&
      msg->message <= launcher::kUpdateDoneMessage) {
    std::lock_guard<std::mutex> hold(g_endLock);
    g_ends.push_back(msg->message);
  }
  return CallNextHookEx(nullptr, code, removal, message);
}

class WindowRoad : public patchtest::RoadSettingsTest {
 protected:
  void SetUp() override {
    RoadSettingsTest::SetUp();
    if (IsSkipped()) return;
    // A held download waits longer than the short query waits.
    down::MutableTestSettings().recvTimeoutMs = 20000;
    folder_ = std::make_unique<RoadFolder>();
    launchertest::LayOutBuiltSkin(folder_->path() + L"\\");
    launchertest::UseInProcess(folder_->path() + L"\\");
    folder_->WriteVersion(1001);
    launcher::RegisterSkinControls();
    g_roadEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_cancelEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
      std::lock_guard<std::mutex> hold(g_endLock);
      g_ends.clear();
    }
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, &RecordEnds, nullptr, GetCurrentThreadId());
    g_road = launcher::MakePatchRoad();
    launcher::PatchRoad watched = g_road;
    watched.UpdateThread = &WatchedUpdate;
    watched.CancelThread = &WatchedCancel;
    window_ = new launcher::CEnTarvekPlatform;
    window_->SetGameStarter([this](int game) { started_.push_back(game); });
    window_->SetPatchRoad(watched);
  }
  void TearDown() override {
    if (window_) {
      // Never leaves a road running over a deleted window: a held download goes on.
      if (folder_) folder_->OpenGate();
      if (g_roadEnded) WaitForSingleObject(g_roadEnded, testtime::Scaled(kRoadWaitMs));
      // Nor a cancel: it may still wait for the pipe.
      if (g_cancelEnded && cancelled_) WaitForSingleObject(g_cancelEnded, testtime::Scaled(kRoadWaitMs));
      if (window_->GetHWND()) DestroyWindow(window_->GetHWND());
      skintest::PumpUntil([] { return false; }, 50);
      delete window_;
      DuiLib::CPaintManagerUI::Term();
    }
    if (hook_) UnhookWindowsHookEx(hook_);
    if (g_roadEnded) CloseHandle(g_roadEnded);
    g_roadEnded = nullptr;
    if (g_cancelEnded) CloseHandle(g_cancelEnded);
    g_cancelEnded = nullptr;
    g_roadThread.Forget();
    folder_.reset();
    RoadSettingsTest::TearDown();
  }
  void Open() {
    ASSERT_TRUE(window_->Create(nullptr, L"TarvekPlatform", 0x10CE0000, 0, 0, 0, 800, 572));
    window_->CenterWindow();
    window_->InitMainControls();
    // The version check of the set-up has shown both versions: its thread is
    // done. On a loaded machine each query of the peer may take seconds.
    ASSERT_TRUE(skintest::PumpUntil([&] { return Text(L"serverversion") == L"Last Version: 1003"; },
                                    testtime::Scaled(kRoadWaitMs)));
  }
  DuiLib::CControlUI* C(const wchar_t* name) { return window_->PaintManager().FindControl(name); }
  std::wstring Text(const wchar_t* name) { return C(name) ? C(name)->GetText() : L"<none>"; }
  bool Visible(const wchar_t* name) { return C(name) && C(name)->IsVisible(); }
  static std::vector<UINT> Ends() {
    std::lock_guard<std::mutex> hold(g_endLock);
    return g_ends;
  }

  // Clicks the start button and waits until the road's download is held at the
  // peer's gate for the held-th time.
  void StartAndHold(int held) {
    ResetEvent(g_roadEnded);
    skintest::ClickAt(window_->GetHWND(), {700, 535});  // gamestartbtn, Tarvek selected
    ASSERT_TRUE(skintest::PumpUntil([&] { return Visible(L"CancelDownloadBtn") && folder_->GatedRequests() >= held; },
                                    testtime::Scaled(kRoadWaitMs)))
        << "road ended: " << (WaitForSingleObject(g_roadEnded, 0) == WAIT_OBJECT_0) << ", ends: " << Ends().size()
        << ", cancel shown: " << Visible(L"CancelDownloadBtn") << ", held: " << folder_->GatedRequests()
        << ", traces: " << testing::PrintToString(folder_->Traces());
  }
  void Cancel() {
    cancelled_ = true;
    skintest::ClickAt(window_->GetHWND(), {735, 490});  // CancelDownloadBtn
  }
  static bool Ended(HANDLE thread) { return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }

  std::unique_ptr<RoadFolder> folder_;
  launcher::CEnTarvekPlatform* window_ = nullptr;
  HHOOK hook_ = nullptr;
  std::vector<int> started_;
  bool cancelled_ = false;
};

// The cancel button while the download is held at the peer: the road ends
// with 0x465 and nothing is unpacked or started, also once the download
// could go on.
TEST_F(WindowRoad, TheCancelButtonStopsTheRoadInAHeldDownload) {
  folder_->ServePatches({1002, 1003});
  folder_->StartGatedServer(1003);
  Open();
  StartAndHold(1);
  Cancel();
  ASSERT_TRUE(skintest::PumpUntil([] { return Ended(g_roadEnded); }, testtime::Scaled(kRoadWaitMs)));
  folder_->OpenGate();
  EXPECT_TRUE(skintest::PumpUntil([] { return !Ends().empty(); }, 5000));
  EXPECT_EQ(Ends(), (std::vector<UINT>{launcher::kUpdateStoppedMessage}));
  EXPECT_FALSE(window_->IsUpdating());
  EXPECT_FALSE(Visible(L"CancelDownloadBtn"));
  EXPECT_TRUE(patchtest::Unpacks().empty());
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(folder_->ReadVersionText(), "1001");
  // The cancel thread writes the mark after it stopped the download: the road may end first.
  EXPECT_TRUE(skintest::PumpUntil([] { return launcher::ReadStopMark(0) == 1; }, testtime::Scaled(kRoadWaitMs)));
}

// The cancel of a road while the peer-download pipe is busy: the next road,
// started before the pipe frees, is left alone by that cancel and ends
// normally (final query READY, the game started, the mark reset to 0).
std::atomic<bool> g_roadWaitsForCancel{false};

void NoteWaitForCancel(launcher::RoadPoint point, void*) {
  if (point == launcher::RoadPoint::kWaitForCancel) g_roadWaitsForCancel = true;
}

TEST_F(WindowRoad, ACancelWaitingForTheBusyPipeLeavesTheNextRoadAlone) {
  folder_->ServePatches({1002, 1003});
  folder_->StartGatedServer(1003);
  patchtest::PipePeer pipe(10);
  base::OwnedHandle holder(CreateFileW(launcher::kP2PPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.valid());
  // The cancel waits for the pipe until the test frees it.
  launcher::MutableRoadTestSettings().pipeBusyWaitMs = testtime::Scaled(kRoadWaitMs);
  g_roadWaitsForCancel = false;
  launcher::MutableRoadTestSettings().hook = &NoteWaitForCancel;
  Open();

  // Road 1 is held in its download and cancelled; it ends at once, its
  // cancel thread waits for the pipe.
  StartAndHold(1);
  Cancel();
  ASSERT_TRUE(skintest::PumpUntil([] { return Ended(g_roadEnded) && g_roadThread.Ended(); },
                                  testtime::Scaled(kRoadWaitMs)));
  EXPECT_FALSE(Ended(g_cancelEnded));
  const int heldByRoad1 = folder_->GatedRequests();

  // Road 2 starts: it waits for that cancel, or (were the cancel not tied to
  // its road) resets the mark and is held in its download.
  ResetEvent(g_roadEnded);
  skintest::ClickAt(window_->GetHWND(), {700, 535});  // gamestartbtn
  ASSERT_TRUE(skintest::PumpUntil([&] { return g_roadWaitsForCancel.load() || folder_->GatedRequests() > heldByRoad1; },
                                  testtime::Scaled(kRoadWaitMs)));
  // The pipe frees: the cancel sends its request and writes its mark.
  holder.Reset();
  ASSERT_TRUE(skintest::PumpUntil([] { return Ended(g_cancelEnded); }, testtime::Scaled(kRoadWaitMs)));
  EXPECT_TRUE(pipe.WaitForRequests(1));
  ASSERT_TRUE(
      skintest::PumpUntil([&] { return folder_->GatedRequests() > heldByRoad1; }, testtime::Scaled(kRoadWaitMs)));
  folder_->OpenGate();
  ASSERT_TRUE(skintest::PumpUntil([] { return Ended(g_roadEnded); }, testtime::Scaled(kRoadWaitMs)));
  EXPECT_TRUE(skintest::PumpUntil([] { return Ends().size() >= 2; }, testtime::Scaled(5000)));
  EXPECT_EQ(Ends(), (std::vector<UINT>{launcher::kUpdateStoppedMessage, launcher::kUpdateDoneMessage}));
  EXPECT_TRUE(skintest::PumpUntil([&] { return !started_.empty(); }, testtime::Scaled(5000)));
  EXPECT_EQ(started_, std::vector<int>{1});
  EXPECT_EQ(folder_->ReadVersionText(), "1003");
  EXPECT_EQ(launcher::ReadStopMark(0), 0);
  launcher::MutableRoadTestSettings().hook = nullptr;
}

}  // namespace
