// The kit end to end in this process: skins built into real windows (Xvfb),
// notifications from posted mouse input, the modal loop, the hit test and
// painting of pictures.
#include <gtest/gtest.h>

#include <exdisp.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "peers.h"
#include "screenshot.h"
#include "skin/duilib.h"
#include "skin_test_support.h"

namespace {

using DuiLib::CControlUI;
using DuiLib::TNotifyUI;
using skintest::TempSkinFolder;

// The test skin has a 40-pixel caption band across the top and one control of each built-in kind.
// It adds a factory-made Wide and an Unknown tag the builder skips; the tests' coordinates come
// from these pos values.
const char kSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="400,300" caption="0,0,0,40" bkcolor="#FF102030">
  <Label name="title" pos="10,5,200,35" text="Kit" textcolor="#FFFFFFFF"/>
  <Button name="okbtn" pos="250,5,330,35" text="OK" bkcolor="#FF00FF00"/>
  <Button name="pagebtn" pos="10,250,90,290" virtualwnd="page"/>
  <Text name="note" pos="210,5,245,35" text="n"/>
  <Option name="a" pos="10,60,90,90" group="g" selected="true" selectedbkcolor="#FFFF0000" bkcolor="#FF0000FF"/>
  <Option name="b" pos="100,60,180,90" group="g" selectedbkcolor="#FFFF0000" bkcolor="#FF0000FF"/>
  <Progress name="bar" pos="10,100,210,120" bkcolor="#FF000000" forecolor="#FF00FFFF" value="0"/>
  <Control name="picture" pos="220,100,260,140" bkimage="pic.png"/>
  <Edit name="edit" pos="10,130,200,155" text="start"/>
  <Wide name="custom" pos="10,160,50,200"/>
  <Unknown name="skipped"/>
</Window>
)";

// The browser host only where a test needs it: its COM objects are slow to
// start and to end under wine.
const char kBrowserSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200"><WebBrowser name="web" pos="10,20,200,120"/></Window>
)";

// A custom kind the factory makes.
class CWideUI : public CControlUI {
 public:
  const wchar_t* GetClass() const override { return L"WideUI"; }
};

// Records notifications as type:name@virtualwnd. selectchanged reaches seen only through the
// OnNotify handler and every other type only through Notify, so no entry is recorded twice.
class TestWindow : public DuiLib::WindowImplBase {
 public:
  explicit TestWindow(std::wstring skin) : skin_(std::move(skin)) {
    OnNotify(L"selectchanged", [this](TNotifyUI& msg) { Record(msg); });
  }
  std::vector<std::wstring> seen;
  void Notify(TNotifyUI& msg) override {
    if (msg.sType != L"selectchanged") Record(msg);
    WindowImplBase::Notify(msg);
  }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"SkinTestWindow"; }
  std::wstring GetSkinFile() override { return skin_; }

 private:
  void Record(TNotifyUI& msg) {
    // A click on pagebtn becomes "click:pagebtn@page"; a missing sender gives an empty name.
    seen.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->GetName() : L"") + L"@" + msg.sVirtualWnd);
  }
  std::wstring skin_;
};

class SkinWindow : public ::testing::Test {
 protected:
  // The files are written before the resource path points at the folder, and the Wide factory is
  // registered before any build meets a <Wide> tag.
  void SetUp() override {
    folder_.Write(L"test.xml", kSkin);
    folder_.Write(L"browser.xml", kBrowserSkin);
    folder_.WritePng(L"pic.png", 40, 40, RGB(200, 10, 150));
    DuiLib::CPaintManagerUI::SetResourcePath(folder_.path().c_str());
    DuiLib::CControlFactory::GetInstance()->RegistControl(L"Wide", [] { return static_cast<CControlUI*>(new CWideUI); });
  }
  void TearDown() override {
    // The window is destroyed before Term.
    if (window_.GetHWND()) DestroyWindow(window_.GetHWND());
    DuiLib::CPaintManagerUI::Term();
  }
  // The other tests' windows open at (100, 100); the screen test's window
  // sits apart from them and from the centred launcher windows of other tests.
  HWND Open(int x = 100, int y = 100) {
    // Width and height 0 let OnCreate apply the skin's 400x300; the short pump lets the messages
    // queued by creation be handled.
    HWND hwnd = window_.Create(nullptr, L"SkinTest", WS_POPUP | WS_VISIBLE, 0, x, y, 0, 0);
    skintest::PumpUntil([] { return false; }, 100);
    return hwnd;
  }
  CControlUI* Find(const wchar_t* name) { return window_.PaintManager().FindControl(name); }

  TempSkinFolder folder_;
  TestWindow window_{L"test.xml"};
};

// The window rect equals the skin size because WM_NCCALCSIZE leaves no frame. The point (260,10)
// lies inside okbtn's 250..330 by 5..35.
TEST_F(SkinWindow, BuildsControlsOfEachKindAtTheirPlaces) {
  ASSERT_TRUE(Open());
  RECT rc{};
  GetWindowRect(window_.GetHWND(), &rc);
  EXPECT_EQ(400, rc.right - rc.left);
  EXPECT_EQ(300, rc.bottom - rc.top);
  const struct {
    const wchar_t* name;
    const wchar_t* kind;
  } kinds[] = {{L"title", L"LabelUI"},  {L"okbtn", L"ButtonUI"},   {L"note", L"TextUI"},
               {L"a", L"OptionUI"},     {L"bar", L"ProgressUI"},   {L"picture", L"ControlUI"},
               {L"edit", L"EditUI"},    {L"custom", L"WideUI"}};
  for (const auto& k : kinds) {
    CControlUI* control = Find(k.name);
    ASSERT_NE(nullptr, control) << k.name;
    EXPECT_STREQ(k.kind, control->GetClass()) << k.name;
  }
  // The Unknown tag builds nothing.
  EXPECT_EQ(nullptr, Find(L"skipped"));
  EXPECT_EQ(250, Find(L"okbtn")->GetPos().left);
  EXPECT_EQ(Find(L"okbtn"), window_.PaintManager().FindControl(POINT{260, 10}));
  EXPECT_EQ(40, window_.PaintManager().GetCaptionRect().bottom);
}

TEST_F(SkinWindow, MouseInputBecomesNotifications) {
  ASSERT_TRUE(Open());
  HWND hwnd = window_.GetHWND();
  // Input is posted, so nothing is recorded until PumpUntil dispatches it.
  skintest::ClickAt(hwnd, skintest::CentreOf(Find(L"okbtn")->GetPos()));
  skintest::ClickAt(hwnd, skintest::CentreOf(Find(L"title")->GetPos()));  // a label does not click
  skintest::ClickAt(hwnd, skintest::CentreOf(Find(L"pagebtn")->GetPos()));
  skintest::ClickAt(hwnd, skintest::CentreOf(Find(L"b")->GetPos()));
  skintest::DoubleClickAt(hwnd, skintest::CentreOf(Find(L"okbtn")->GetPos()));
  ASSERT_TRUE(skintest::PumpUntil([&] { return window_.seen.size() >= 6; }));
  // Six entries end the wait, and 100 ms more lets the seventh, the last click, arrive before the
  // comparison.
  skintest::PumpUntil([] { return false; }, 100);
  // Option b reports selectchanged before its click. The double click gives click, dbclick, click
  // for its down/up pair, the double-click message and the final up.
  const std::vector<std::wstring> expected = {L"click:okbtn@",          L"click:pagebtn@page",
                                              L"selectchanged:b@",       L"click:b@",
                                              L"click:okbtn@",           L"dbclick:okbtn@",
                                              L"click:okbtn@"};
  EXPECT_EQ(expected, window_.seen);
  // Selecting b unselects a, which is in the same group.
  auto* a = static_cast<DuiLib::COptionUI*>(Find(L"a"));
  auto* b = static_cast<DuiLib::COptionUI*>(Find(L"b"));
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
}

TEST_F(SkinWindow, HitTestDragsOnlyOverTheCaptionBackgroundAndLabels) {
  ASSERT_TRUE(Open());
  HWND hwnd = window_.GetHWND();
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  // Each case follows IsCaptionControl. x=205 lies between title (10..200) and note (210..245), so
  // the background answers; x=220 is on note, a TextUI; y=45 is below the 40-pixel band.
  const struct {
    POINT client;
    LRESULT expected;
  } cases[] = {{{205, 20}, HTCAPTION},  // background in the band
               {{20, 20}, HTCAPTION},   // a label
               {{260, 20}, HTCLIENT},   // a button
               {{220, 20}, HTCLIENT},   // a text
               {{205, 45}, HTCLIENT}};  // below the band
  for (const auto& c : cases) {
    // With no frame the window and client origins coincide, so adding the window's screen corner
    // gives screen coordinates.
    const LPARAM at = MAKELPARAM(rc.left + c.client.x, rc.top + c.client.y);
    EXPECT_EQ(c.expected, SendMessageW(hwnd, WM_NCHITTEST, 0, at)) << c.client.x << "," << c.client.y;
  }
}

TEST_F(SkinWindow, PaintsPicturesColoursAndProgress) {
  ASSERT_TRUE(Open(600, 0));
  HWND hwnd = window_.GetHWND();
  // Other tests' windows may share the screen: this one stays on top.
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  auto* bar = static_cast<DuiLib::CProgressUI*>(Find(L"bar"));
  // The expected points put x=60 inside the filled part of the 10..210 bar and x=160 beyond it.
  bar->SetValue(50);
  RECT rc{};
  GetWindowRect(hwnd, &rc);
  const struct {
    int x, y;
    COLORREF colour;
  } points[] = {{240, 120, RGB(200, 10, 150)},      // the PNG
                {252, 8, RGB(0, 255, 0)},           // the button's colour
                {15, 65, RGB(255, 0, 0)},           // option a, selected
                {105, 65, RGB(0, 0, 255)},          // option b
                {60, 110, RGB(0, 255, 255)},        // progress filled to 50
                {160, 110, RGB(0, 0, 0)},           // not yet filled
                {300, 80, RGB(0x10, 0x20, 0x30)}};  // the window's background
  for (const auto& p : points) {
    COLORREF seen = CLR_INVALID;
    // Each point is captured again until it shows the expected colour or the default deadline
    // passes, because painting happens only as messages are pumped.
    skintest::PumpUntil([&] {
      testtools::ScreenCapture capture;
      seen = capture.At(rc.left + p.x, rc.top + p.y);
      return seen == p.colour;
    });
    EXPECT_EQ(p.colour, seen) << p.x << "," << p.y << " of the window at " << rc.left << "," << rc.top;
  }
}

// The test expects the native edit to carry the control's text both ways, to hide with the
// control, and to move with SetPos to client (20,140).
TEST_F(SkinWindow, EditFieldIsANativeChildThatFollowsItsControl) {
  ASSERT_TRUE(Open());
  auto* edit = static_cast<DuiLib::CEditUI*>(Find(L"edit"));
  ASSERT_NE(nullptr, edit->GetEditWindow());
  EXPECT_EQ(L"start", edit->GetEditText());
  SetWindowTextW(edit->GetEditWindow(), L"typed");
  EXPECT_EQ(L"typed", edit->GetEditText());
  edit->SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(edit->GetEditWindow()));
  edit->SetVisible(true);
  edit->SetPos({20, 140, 120, 160});
  RECT rc{};
  GetWindowRect(edit->GetEditWindow(), &rc);
  POINT corner{rc.left, rc.top};
  ScreenToClient(window_.GetHWND(), &corner);
  EXPECT_EQ(20, corner.x);
  EXPECT_EQ(140, corner.y);
  EXPECT_TRUE(IsWindowVisible(edit->GetEditWindow()));
}

// A second window on the same skin, created owned by the test window.
class ModalWindow : public DuiLib::WindowImplBase {
 protected:
  const wchar_t* GetWindowClassName() const override { return L"SkinTestModal"; }
  std::wstring GetSkinFile() override { return L"test.xml"; }
};

// ShowModal blocks this thread, so a second thread sends the close. WM_CLOSE's wParam of 7 is the
// value ShowModal must return.
TEST_F(SkinWindow, ShowModalDisablesTheOwnerAndReturnsTheCloseCode) {
  ASSERT_TRUE(Open());
  ModalWindow box;
  ASSERT_TRUE(box.Create(window_.GetHWND(), L"", WS_POPUP, 0, 0, 0, 0, 0));
  bool ownerDisabled = false;
  // The close request arrives through the box's own loop.
  HWND boxWindow = box.GetHWND();
  HWND owner = window_.GetHWND();
  std::thread closer([&] {
    // The closer thread's own queue is empty, so PumpUntil serves here only as a timed poll of the
    // owner's state.
    skintest::PumpUntil([&] { return !IsWindowEnabled(owner); });
    ownerDisabled = !IsWindowEnabled(owner);
    PostMessageW(boxWindow, WM_CLOSE, 7, 0);
  });
  EXPECT_EQ(7u, box.ShowModal());
  closer.join();
  EXPECT_TRUE(ownerDisabled);
  // After ShowModal the owner is enabled again and the box window is gone.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(boxWindow));
}

TEST_F(SkinWindow, ShowModalEndsOnAQuitAndPostsItAgain) {
  ASSERT_TRUE(Open());
  ModalWindow box;
  ASSERT_TRUE(box.Create(window_.GetHWND(), L"", WS_POPUP, 0, 0, 0, 0, 0));
  // The quit is queued before the loop starts. ShowModal must end on it and put it back, exit code
  // 5 included, for the caller's loop.
  PostQuitMessage(5);
  box.ShowModal();
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(5u, msg.wParam);
}

// Points at the running test's string; RecordFailure stores the reported path there instead of
// ending the process.
std::wstring* g_failedSkin = nullptr;
void RecordFailure(const std::wstring& skin, const std::wstring&) { *g_failedSkin = skin; }

TEST_F(SkinWindow, ABrokenOrMissingSkinIsReportedWithItsName) {
  std::wstring failed;
  g_failedSkin = &failed;
  DuiLib::SetSkinFailureHandler(RecordFailure);
  // Three failures: an unclosed Button, a root other than Window, and a file that does not exist.
  // Each must report the folder path plus the file name.
  folder_.Write(L"broken.xml", "<Window size=\"10,10\"><Button name=\"x\"></Window>");
  folder_.Write(L"other.xml", "<Dialog/>");
  for (const wchar_t* skin : {L"broken.xml", L"other.xml", L"missing.xml"}) {
    failed.clear();
    TestWindow broken(skin);
    // The failed WM_CREATE makes Create return null.
    EXPECT_EQ(nullptr, broken.Create(nullptr, L"", WS_POPUP, 0, 0, 0, 0, 0)) << skin;
    EXPECT_EQ(folder_.path() + skin, failed);
  }
  // A null handler puts the default back for later tests.
  DuiLib::SetSkinFailureHandler(nullptr);
}

TEST_F(SkinWindow, WebBrowserHostAnswersAndNavigatesToALoopbackPage) {
  // Skipped unless the loopback peers are running.
  if (!testpeers::Available()) GTEST_SKIP() << "no peers";
  // The browser control's COM objects need OLE initialised on this thread.
  OleInitialize(nullptr);
  TestWindow page(L"browser.xml");
  ASSERT_TRUE(page.Create(nullptr, L"Page", WS_POPUP | WS_VISIBLE, 0, 100, 100, 0, 0));
  auto* web = static_cast<DuiLib::CWebBrowserUI*>(page.PaintManager().FindControl(L"web"));
  EXPECT_STREQ(L"WebBrowserUI", web->GetClass());
  ASSERT_NE(nullptr, web->GetHostWindow());
  IWebBrowser2* browser = nullptr;
  ASSERT_EQ(S_OK, web->GetControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)));
  // The process id in the path keeps runs apart in the peer's log: /t-skinweb1234/status/200.
  const std::string tag = "skinweb" + std::to_string(GetCurrentProcessId());
  const std::wstring url = std::wstring(L"http://127.0.0.1:") + std::to_wstring(testpeers::Port("FAULT_PORT")) +
                           L"/t-" + std::wstring(tag.begin(), tag.end()) + L"/status/200";
  BSTR address = SysAllocString(url.c_str());
  EXPECT_EQ(S_OK, browser->Navigate(address, nullptr, nullptr, nullptr, nullptr));
  SysFreeString(address);
  browser->Release();
  // Success is judged from the peer's log file, whose path is converted so this process can open
  // it. The file must show the GET for this tag within 10 seconds, scaled.
  const std::string log = testpeers::UnixToWinePath(testpeers::Get("FAULT_LOG_DIR") + "/" + tag + ".log");
  EXPECT_TRUE(skintest::PumpUntil([&] {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find("GET /t-" + tag + "/status/200") != std::string::npos;
  }, 10000));
  // Destroyed here because TearDown destroys only window_.
  DestroyWindow(page.GetHWND());
}

}  // namespace
