// The main window in this process (Xvfb): set-up, the any-thread operations
// and their gate, progress messages, clicks, the update-thread rule, hit test,
// pictures and pages.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "dialogs.h"
#include "download/down_api.h"
#include "host_links.h"
#include "launcher/launcher_env.h"
#include "launcher_start.h"
#include "launcher_test_support.h"
#include "main_window.h"
#include "peers.h"
#include "screenshot.h"
#include "thread_end_watch.h"
#include "time_factor.h"
#include "wine_share.h"

namespace {

using launcher::CEnTarvekPlatform;
using skintest::PumpUntil;

// g_updateStarts counts runs of FakeUpdateThread. g_releaseUpdate is a manual-reset event, so one
// SetEvent frees every waiting run and later runs too.
std::atomic<int> g_updateStarts{0};
HANDLE g_releaseUpdate = nullptr;
testsupport::ThreadEndWatch g_updateThread;  // the window starts no update before it has ended

// Each run marks its start for the end watch, counts itself, then holds until released or until
// the scaled 10 s pass.
DWORD WINAPI FakeUpdateThread(LPVOID) {
  g_updateThread.Mark();
  ++g_updateStarts;
  WaitForSingleObject(g_releaseUpdate, testtime::Scaled(10000));
  return 1;
}

// The fixture creates the window object but not its window, which Open does. Starts are recorded
// in started_ instead of launching games, and updates run FakeUpdateThread through the patch road.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.UseInProcess();
    launcher::RegisterSkinControls();
    g_updateStarts = 0;
    g_releaseUpdate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    window_ = new CEnTarvekPlatform;
    window_->SetGameStarter([this](int game) {
      started_.push_back(game);
      // Closing an open tip box from the starter lets a start performed inside that box's message
      // loop end the loop.
      if (window_->TipDialog() && IsWindow(window_->TipDialog()->GetHWND())) window_->TipDialog()->Close(0);
    });
    launcher::PatchRoad road;
    road.UpdateThread = FakeUpdateThread;
    window_->SetPatchRoad(road);
  }
  void Open() {
    ASSERT_TRUE(window_->Create(nullptr, L"TarvekPlatform", 0x10CE0000, 0, 0, 0, 800, 572));
    window_->CenterWindow();
    window_->InitMainControls();
    // A condition that never holds makes this a 100 ms pump, so messages queued during set-up are
    // handled before the test looks.
    PumpUntil([] { return false; }, 100);
  }
  void TearDown() override {
    // Releasing first lets a blocked fake update thread end rather than sit out its 10 s.
    SetEvent(g_releaseUpdate);
    if (window_->GetHWND()) DestroyWindow(window_->GetHWND());
    MSG msg;
    // The queue is drained of messages left for the destroyed window before the object that
    // handled them is deleted.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    delete window_;
    CloseHandle(g_releaseUpdate);
    // The thread watch, the paint manager and the exception filter are reset, so the next test's
    // window starts from the defaults.
    g_updateThread.Forget();
    DuiLib::CPaintManagerUI::Term();
    SetUnhandledExceptionFilter(nullptr);
  }
  DuiLib::CControlUI* C(const wchar_t* name) { return window_->PaintManager().FindControl(name); }
  bool Visible(const wchar_t* name) { return C(name) && C(name)->IsVisible(); }
  std::wstring Text(const wchar_t* name) { return C(name) ? C(name)->GetText() : L"<none>"; }
  // Notifications go straight to the paint manager, not through mouse input, so a hidden control
  // can still be clicked.
  void Click(const wchar_t* name) { window_->PaintManager().SendNotify(C(name), L"click"); }
  void DoubleClick(const wchar_t* name) { window_->PaintManager().SendNotify(C(name), L"dbclick"); }
  void BeginUpdate() {
    window_->BeginUpdateDisplay(L"Preparing");
    ASSERT_TRUE(window_->IsUpdating());
  }
  // SendMessageW returns only after the window has handled the message, so the update flag is
  // already cleared.
  void EndUpdate() { SendMessageW(window_->GetHWND(), launcher::kUpdateDoneMessage, 0, 0); }
  void RunOnWorker(const std::function<void()>& work) {
    std::thread worker(work);
    worker.join();
    PumpUntil([] { return false; }, 50);
  }
  LRESULT SendProgress(const DownProgress* block, LPARAM tag = kDownProgressTag) {
    // The window ignores a block whose tag is not kDownProgressTag.
    return SendMessageW(window_->GetHWND(), WM_DOWN_PROGRESS, reinterpret_cast<WPARAM>(block), tag);
  }

  launchertest::LauncherFolder folder_;
  CEnTarvekPlatform* window_ = nullptr;
  std::vector<int> started_;
};

TEST_F(MainWindow, SetUpSelectsTarvekAndHidesWhatIsNotReachable) {
  Open();
  HWND hwnd = window_->GetHWND();
  wchar_t className[64] = {};
  GetClassNameW(hwnd, className, 64);
  EXPECT_STREQ(L"HV GMAE CENTER", className);
  EXPECT_EQ(0, GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX);
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  EXPECT_EQ(800, rc.right - rc.left);
  EXPECT_EQ(572, rc.bottom - rc.top);
  EXPECT_EQ(1, window_->SelectedGame());
  EXPECT_EQ(L"(Center Version: 1)", Text(L"localversion"));
  for (const wchar_t* hidden : {L"settingbtn", L"mtarvekbtn", L"currentversion", L"serverversion", L"download",
                                L"speed", L"downprocess", L"CancelDownloadBtn"}) {
    EXPECT_FALSE(Visible(hidden)) << hidden;
  }
  EXPECT_EQ(L"bg.png", C(L"tarvekbtn")->GetBkImage());
  EXPECT_EQ(L"bgnull.png", C(L"qnbybtn")->GetBkImage());
  // Open points g_szDownloadFolder at Download in the launcher folder and creates it.
  EXPECT_EQ(folder_.path() + L"Download", std::wstring(g_szDownloadFolder));
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(g_szDownloadFolder));
}

TEST_F(MainWindow, CenterVersionFile) {
  const struct {
    const char* content;
    int version;
  } cases[] = {{"42\r\n", 42}, {"abc", 1000}, {nullptr, -1}};
  for (const auto& c : cases) {
    DeleteFileW((folder_.SkinFolder() + L"version.dat").c_str());
    if (c.content) folder_.WriteFile(L"data2\\platformskin\\version.dat", c.content);
    EXPECT_EQ(c.version, CEnTarvekPlatform::ReadCenterVersion(folder_.SkinFolder()));
    // Doubled backslashes between the parts must read the same file.
    EXPECT_EQ(c.version, CEnTarvekPlatform::ReadCenterVersion(folder_.path() + L"data2\\\\platformskin\\\\"));
  }
  // A skin folder on a share (\\server\share\) keeps its leading two backslashes.
  testshare::WineShare share;
  ASSERT_TRUE(share.Available()) << "wine maps no share for the test";
  // Unc() has no trailing backslash, so one is added to form "\\server\share\" like the other skin
  // folders.
  const std::wstring onShare = share.Unc() + L"\\";
  {
    // The inner scope closes the handle before ReadCenterVersion opens the file.
    base::OwnedHandle file(CreateFileW((onShare + L"version.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD wrote = 0;
    ASSERT_TRUE(file.valid() && WriteFile(file.get(), "43", 2, &wrote, nullptr) && wrote == 2);
  }
  EXPECT_EQ(43, CEnTarvekPlatform::ReadCenterVersion(onShare));
  DeleteFileW((onShare + L"version.dat").c_str());
}

// Download, speed and progress show only while game 1 is selected and an update runs. Each pass
// hides the controls first and zeroes the bar afterwards, so a pass sees only its own writes.
TEST_F(MainWindow, GateShowsUpdateTextsOnlyForARunningTarvekUpdate) {
  Open();
  const struct {
    int game;
    bool updating;
    bool shown;
  } cases[] = {{1, true, true}, {1, false, false}, {2, true, false}, {2, false, false}};
  for (const auto& c : cases) {
    Click(c.game == 1 ? L"tarvekbtn" : L"qnbybtn");
    if (c.updating) {
      BeginUpdate();
    } else {
      EndUpdate();
    }
    window_->HideUpdateControls();
    window_->SetDownloadText(L"d");
    EXPECT_EQ(c.shown, Visible(L"download")) << c.game << c.updating;
    window_->SetSpeedText(L"s");
    EXPECT_EQ(c.shown, Visible(L"speed")) << c.game << c.updating;
    window_->SetProgressValue(40);
    EXPECT_EQ(c.shown, Visible(L"downprocess")) << c.game << c.updating;
    // When hidden, the bar keeps 0, so the value was not applied either.
    EXPECT_EQ(c.shown ? 40 : 0, static_cast<DuiLib::CProgressUI*>(C(L"downprocess"))->GetValue());
    static_cast<DuiLib::CProgressUI*>(C(L"downprocess"))->SetValue(0);
  }
}

TEST_F(MainWindow, EndMessagesClearTheUpdateFlag) {
  Open();
  for (UINT message : {launcher::kUpdateStoppedMessage, launcher::kUpdateFailedMessage, launcher::kUpdateDoneMessage}) {
    BeginUpdate();
    // Each of the three end messages returns 0 and clears the update flag.
    EXPECT_EQ(0, SendMessageW(window_->GetHWND(), message, 0, 0));
    EXPECT_FALSE(window_->IsUpdating()) << message;
  }
}

TEST_F(MainWindow, VersionLabels) {
  Open();
  window_->ShowClientVersion(1200);
  EXPECT_EQ(L"Client Version: 1200", Text(L"currentversion"));
  window_->ShowServerVersion(1000);
  // 1000, below the client's 1200, leaves the label without a number but visible. 0 changes
  // nothing, and with Quenby selected neither call changes a label.
  EXPECT_EQ(L"Last Version: ", Text(L"serverversion"));
  EXPECT_TRUE(Visible(L"serverversion"));
  window_->ShowServerVersion(1203);
  EXPECT_EQ(L"Last Version: 1203", Text(L"serverversion"));
  window_->ShowServerVersion(0);
  EXPECT_EQ(L"Last Version: 1203", Text(L"serverversion"));
  EXPECT_EQ(1203, window_->ServerVersion());
  Click(L"qnbybtn");
  window_->ShowServerVersion(1300);
  window_->ShowClientVersion(1300);
  EXPECT_EQ(L"Last Version: 1203", Text(L"serverversion"));
  EXPECT_EQ(L"Client Version: 1200", Text(L"currentversion"));
  EXPECT_FALSE(Visible(L"serverversion"));
}

TEST_F(MainWindow, DownloadProgressTextsAndIgnoredBlocks) {
  Open();
  BeginUpdate();
  // 1572864 and 10485760 bytes are 1.5 and 10 MiB, shown with two decimals. The speed is shown as
  // K/S with two decimals.
  DownProgress block{};
  block.percent = 15;
  block.done = 1572864;
  block.total = 10485760;
  block.speed = 250.5;
  EXPECT_EQ(0, SendProgress(&block));
  EXPECT_EQ(L"Downloaded: 1.50M/10.00M", Text(L"download"));
  EXPECT_EQ(L"Speed: 250.50K/S", Text(L"speed"));
  auto* bar = static_cast<DuiLib::CProgressUI*>(C(L"downprocess"));
  EXPECT_EQ(15, bar->GetValue());
  block.percent = 100;
  SendProgress(&block);
  EXPECT_EQ(100, bar->GetValue());
  // Ignored: percent 0, another tag, no block, a wild address.
  block.percent = 0;
  block.done = 0;
  SendProgress(&block);
  block.percent = 50;
  SendProgress(&block, 998);
  SendProgress(nullptr);
  // Addresses this small must be rejected without being read; the bar and text keep the 100%
  // block's values.
  SendProgress(reinterpret_cast<const DownProgress*>(static_cast<uintptr_t>(0x10)));
  SendProgress(reinterpret_cast<const DownProgress*>(static_cast<uintptr_t>(0x1234)));
  EXPECT_EQ(100, bar->GetValue());
  EXPECT_EQ(L"Downloaded: 1.50M/10.00M", Text(L"download"));
}

TEST_F(MainWindow, UnpackProgressTextAndIgnoredBlocks) {
  Open();
  BeginUpdate();
  // 1572864 bytes done show as 1.00M, so the unpack text counts whole mebibytes.
  launcher::UnpackProgress block{10485760, 1572864};
  HWND hwnd = window_->GetHWND();
  SendMessageW(hwnd, WM_UNPACK_PROGRESS, reinterpret_cast<WPARAM>(&block), launcher::kUnpackProgressTag);
  EXPECT_EQ(L"Decompress:1.00M / 10.00M", Text(L"download"));
  // The later sends carry a wrong tag, a bare 0x10, or go to WM_UNPACK_FILE, and none of them
  // changes the text.
  block.done = 5 << 20;
  SendMessageW(hwnd, WM_UNPACK_PROGRESS, reinterpret_cast<WPARAM>(&block), 888);
  SendMessageW(hwnd, WM_UNPACK_PROGRESS, 0x10, launcher::kUnpackProgressTag);
  SendMessageW(hwnd, launcher::WM_UNPACK_FILE, reinterpret_cast<WPARAM>(&block), 888);
  EXPECT_EQ(L"Decompress:1.00M / 10.00M", Text(L"download"));
}

TEST_F(MainWindow, WorkerOperationsKeepEachThreadsOrderAndNeverWait) {
  Open();
  Click(L"tarvekbtn");
  // Nothing pumps the window while the workers run: they must not wait for it.
  // Across the threads only one order is set: b's progress values follow a's
  // BeginUpdateDisplay, which shows the bar at 0 (else either could come last).
  std::promise<void> begun;
  // The future lets b hold its progress calls until a's BeginUpdateDisplay has been queued.
  std::future<void> begunSeen = begun.get_future();
  bool begunInTime = false;
  std::thread a([&] {
    window_->BeginUpdateDisplay(L"A");
    begun.set_value();
    for (int i = 0; i < 200; ++i) window_->SetDownloadText((L"A" + std::to_wstring(i)).c_str());
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) window_->SetSpeedText((L"B" + std::to_wstring(i)).c_str());
    begunInTime = begunSeen.wait_for(std::chrono::milliseconds(testtime::Scaled(10000))) == std::future_status::ready;
    for (int i = 0; i <= 100; ++i) window_->SetProgressValue(i);
  });
  a.join();
  b.join();
  ASSERT_TRUE(begunInTime) << "BeginUpdateDisplay waited for the window";
  EXPECT_TRUE(window_->IsUpdating());  // set at the call
  EXPECT_EQ(L"", Text(L"download"));   // nothing performed yet
  ASSERT_TRUE(PumpUntil([&] { return Text(L"download") == L"A199" && Text(L"speed") == L"B199"; }));
  EXPECT_EQ(100, static_cast<DuiLib::CProgressUI*>(C(L"downprocess"))->GetValue());
  // The cancel button is shown once BeginUpdateDisplay has been performed.
  EXPECT_TRUE(Visible(L"CancelDownloadBtn"));
}

// The visible window that search->first owns (a box it shows), into
// search->second (a callback is stdcall on i686, so no lambda).
BOOL CALLBACK MatchVisibleOwnedWindow(HWND window, LPARAM found) {
  auto* search = reinterpret_cast<std::pair<HWND, HWND>*>(found);
  // Returning FALSE stops EnumWindows at the first visible window owned by search->first.
  if (GetWindow(window, GW_OWNER) != search->first || !IsWindowVisible(window)) return TRUE;
  search->second = window;
  return FALSE;
}

HWND VisibleOwnedWindow(HWND owner) {
  std::pair<HWND, HWND> search{owner, nullptr};
  EnumWindows(&MatchVisibleOwnedWindow, reinterpret_cast<LPARAM>(&search));
  return search.second;
}

// ShowTipBox runs the box's modal loop on this thread. The worker waits for the box, then queues a
// version change and a start. The box's loop performs both, and the starter closes the box, which
// lets ShowTipBox return.
TEST_F(MainWindow, WorkerOperationsRunUnderAnOpenMessageBox) {
  Open();
  const HWND owner = window_->GetHWND();
  // The waits only guard a hang: the box shows at once, and the start the
  // box's loop performs closes it.
  const DWORD guardMs = testtime::Scaled(10000);
  HWND box = nullptr;
  bool closedByTheStart = false;
  std::thread worker([&] {
    // If the box never shows, the worker does nothing, and the assertion below reports it.
    if (!testlinks::WaitUntil([&] { return (box = VisibleOwnedWindow(owner)) != nullptr; }, guardMs)) return;
    window_->ShowClientVersion(77);
    window_->RequestStartGame();  // the starter closes the box
    closedByTheStart = testlinks::WaitUntil([&] { return !IsWindow(box); }, guardMs);
    // Otherwise ends the box's loop, so that the test ends.
    if (!closedByTheStart) PostMessageW(box, WM_CLOSE, 0, 0);
  });
  window_->ShowTipBox(L"tip");
  worker.join();
  ASSERT_NE(nullptr, box) << "the box never showed";
  EXPECT_TRUE(closedByTheStart);
  EXPECT_EQ(std::vector<int>{1}, started_);
  EXPECT_EQ(L"Client Version: 77", Text(L"currentversion"));
}

// The update road's game start is Tarvek's, even when Quenby was selected
// while the update ran (before, Quenby was started and counted).
TEST_F(MainWindow, TheUpdateRoadsGameStartStartsTarvekWhateverIsSelected) {
  Open();
  BeginUpdate();
  Click(L"qnbybtn");
  ASSERT_EQ(2, window_->SelectedGame());
  std::thread worker([this] { window_->RequestStartGame(); });
  worker.join();
  // The request comes from another thread, so the start happens only when this thread pumps.
  EXPECT_TRUE(PumpUntil([this] { return !started_.empty(); }));
  EXPECT_EQ(std::vector<int>{1}, started_);
}

// Two start clicks and a double-click during one running fake update start a single update thread.
// After that thread ends, BeginUpdate blocks starts, and after EndUpdate a click starts a second.
// A Tarvek start takes the update road, so the starter is never called.
TEST_F(MainWindow, OneUpdateThreadAtATime) {
  Open();
  Click(L"gamestartbtn");
  Click(L"gamestartbtn");
  DoubleClick(L"tarvekbtn");
  ASSERT_TRUE(PumpUntil([] { return g_updateStarts.load() == 1; }));
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(1, g_updateStarts.load());
  SetEvent(g_releaseUpdate);
  // Waiting for the end matters, because the window starts no update before the previous thread
  // has ended.
  ASSERT_TRUE(PumpUntil([] { return g_updateThread.Ended(); }, testtime::Scaled(10000)));
  BeginUpdate();  // while an update runs, no start either
  Click(L"gamestartbtn");
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(1, g_updateStarts.load());
  EndUpdate();
  Click(L"gamestartbtn");
  EXPECT_TRUE(PumpUntil([] { return g_updateStarts.load() == 2; }));
  EXPECT_TRUE(started_.empty());
}

// Selecting Quenby during an update hides Tarvek's panel, and its cancel button then does nothing.
// Back on Tarvek, cancel ends the update. Quenby's start click and the two double-clicks give two
// starts of game 2. Double-clicking Tarvek during an update starts no update thread.
TEST_F(MainWindow, GameButtonsSelectStartAndSwitchThePanel) {
  Open();
  BeginUpdate();
  window_->ShowClientVersion(5);
  window_->ShowServerVersion(7);
  Click(L"qnbybtn");
  EXPECT_EQ(2, window_->SelectedGame());
  EXPECT_EQ(L"bg.png", C(L"qnbybtn")->GetBkImage());
  EXPECT_EQ(L"bgnull.png", C(L"tarvekbtn")->GetBkImage());
  for (const wchar_t* hidden : {L"currentversion", L"serverversion", L"download", L"downprocess",
                                L"CancelDownloadBtn", L"OptionHigh", L"TextLow"}) {
    EXPECT_FALSE(Visible(hidden)) << hidden;
  }
  Click(L"CancelDownloadBtn");  // hidden, and Quenby selected: nothing
  EXPECT_TRUE(window_->IsUpdating());
  Click(L"tarvekbtn");
  for (const wchar_t* shown : {L"currentversion", L"serverversion", L"download", L"downprocess",
                               L"CancelDownloadBtn", L"OptionHigh", L"TextLow"}) {
    EXPECT_TRUE(Visible(shown)) << shown;
  }
  Click(L"CancelDownloadBtn");
  EXPECT_FALSE(window_->IsUpdating());
  EXPECT_TRUE(Visible(L"serverversion"));  // 7 differs from 5
  EXPECT_FALSE(Visible(L"download"));
  EXPECT_FALSE(Visible(L"CancelDownloadBtn"));
  Click(L"qnbybtn");
  Click(L"gamestartbtn");
  DoubleClick(L"qnbybtn");
  DoubleClick(L"title");
  EXPECT_EQ((std::vector<int>{2, 2}), started_);
  Click(L"tarvekbtn");
  BeginUpdate();
  DoubleClick(L"tarvekbtn");  // an update runs: nothing
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(0, g_updateStarts.load());
}

TEST_F(MainWindow, CancelHidesTheLastVersionWhenItEqualsTheClients) {
  Open();
  BeginUpdate();
  window_->ShowClientVersion(7);
  window_->ShowServerVersion(7);
  Click(L"CancelDownloadBtn");
  EXPECT_FALSE(Visible(L"serverversion"));
}

TEST_F(MainWindow, OptionsChooseTheGameMode) {
  Open();
  // Game mode 2 is the default after Open.
  EXPECT_EQ(2, window_->GameMode());
  const struct {
    const wchar_t* option;
    int mode;
  } cases[] = {{L"OptionHigh", 1}, {L"OptionLow", 3}, {L"OptionStandard", 2}};
  for (const auto& c : cases) {
    // The click goes through real mouse input at the option's centre, so the mode changes only as
    // the pump handles it.
    skintest::ClickAt(window_->GetHWND(), skintest::CentreOf(C(c.option)->GetPos()));
    ASSERT_TRUE(PumpUntil([&] { return window_->GameMode() == c.mode; })) << c.option;
    EXPECT_TRUE(static_cast<DuiLib::COptionUI*>(C(c.option))->IsSelected());
  }
}

TEST_F(MainWindow, HitTestDragsOverTheCaptionButNotOverButtonsOptionsOrTexts) {
  Open();
  HWND hwnd = window_->GetHWND();
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  const struct {
    POINT client;
    LRESULT expected;
  } cases[] = {{{400, 20}, HTCAPTION}, {{20, 20}, HTCAPTION}, {{770, 20}, HTCLIENT},
               {{400, 45}, HTCLIENT},  {{100, 300}, HTCLIENT}};
  for (const auto& c : cases) {
    // Each point is an offset from the window rectangle's top-left, turned into the screen
    // coordinates WM_NCHITTEST takes.
    EXPECT_EQ(c.expected, SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(rc.left + c.client.x, rc.top + c.client.y)))
        << c.client.x << "," << c.client.y;
  }
}

std::string ReadPeerLog(const std::string& tag) {
  return launchertest::ReadBytes(
      launchertest::Widen(testpeers::UnixToWinePath(testpeers::Get("FAULT_LOG_DIR") + "/" + tag + ".log")));
}

TEST_F(MainWindow, GameButtonsNavigateTheBrowserToTheConfiguredPages) {
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  const std::string tag = "vantorapage" + std::to_string(GetCurrentProcessId());
  const std::string base = testpeers::BaseUrl("FAULT_PORT") + "/t-" + tag + "/status/200/";
  folder_.WriteFile(L"data2\\platformskin\\config.ini",
                    "[main]\r\ntarvek_url=" + base + "tarvek\r\nqnby_url=" + base + "qnby\r\n");
  // OLE is initialised before Open creates the window's browser control.
  OleInitialize(nullptr);
  Open();
  // Open navigates to tarvek_url. The peer's log shows the request once it arrives.
  EXPECT_TRUE(PumpUntil([&] { return ReadPeerLog(tag).find("/status/200/tarvek") != std::string::npos; }, 10000));
  Click(L"qnbybtn");
  EXPECT_TRUE(PumpUntil([&] { return ReadPeerLog(tag).find("/status/200/qnby") != std::string::npos; }, 10000));
}

TEST_F(MainWindow, ScreenShowsTheSelectedButtonAndTheProgressFill) {
  Open();
  HWND hwnd = window_->GetHWND();
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  // Topmost keeps other windows from covering the pixels the screen capture reads.
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The colour at a point of a control, once it is the one expected (other
  // tests' windows may pass over the screen), else the last one seen.
  auto pixel = [&](const wchar_t* name, int dx, int dy, COLORREF expected) {
    COLORREF seen = CLR_INVALID;
    PumpUntil([&] {
      testtools::ScreenCapture capture;
      const RECT& at = C(name)->GetPos();
      seen = capture.At(rc.left + at.left + dx, rc.top + at.top + dy);
      return seen == expected;
    });
    return seen;
  };
  const COLORREF selected = RGB(212, 166, 58), unselected = RGB(60, 70, 90), background = RGB(0x1B, 0x24, 0x33);
  EXPECT_EQ(selected, pixel(L"tarvekbtn", 3, 3, selected));
  EXPECT_EQ(unselected, pixel(L"qnbybtn", 3, 3, unselected));
  EXPECT_EQ(background, pixel(L"downprocess", 3, 3, background));  // hidden
  BeginUpdate();
  const struct {
    int percent;
    COLORREF at25;
    COLORREF at75;
  } fills[] = {{0, RGB(0x3C, 0x3C, 0x5A), RGB(0x3C, 0x3C, 0x5A)},
               {50, RGB(0xE6, 0xB4, 0x28), RGB(0x3C, 0x3C, 0x5A)},
               {100, RGB(0xE6, 0xB4, 0x28), RGB(0xE6, 0xB4, 0x28)}};
  // The bar is sampled at a quarter and three quarters of its width. At 0% both points are
  // unfilled, at 50% only the first is filled, and at 100% both are.
  const int width = C(L"downprocess")->GetPos().right - C(L"downprocess")->GetPos().left;
  for (const auto& f : fills) {
    window_->SetProgressValue(f.percent);
    EXPECT_EQ(f.at25, pixel(L"downprocess", width / 4, 5, f.at25)) << f.percent;
    EXPECT_EQ(f.at75, pixel(L"downprocess", width * 3 / 4, 5, f.at75)) << f.percent;
  }
  Click(L"qnbybtn");
  EXPECT_EQ(selected, pixel(L"qnbybtn", 3, 3, selected));
  EXPECT_EQ(unselected, pixel(L"tarvekbtn", 3, 3, unselected));
  // Quenby's panel hides the bar, so the background shows there again.
  EXPECT_EQ(background, pixel(L"downprocess", 3, 3, background));
}

}  // namespace
