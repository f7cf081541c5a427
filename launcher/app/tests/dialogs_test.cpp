// The message box, the settings window and CWndUI, in this process (Xvfb).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs.h"
#include "game_start.h"
#include "launcher_start.h"
#include "launcher_test_support.h"

namespace {

struct ShownBox {
  std::wstring text, caption;
};
// Points at the running fixture's boxes_ while a test runs; RecordBox writes through it.
std::vector<ShownBox>* g_boxes = nullptr;

// Replaces the message box: records text and caption and answers IDOK without showing anything.
int WINAPI RecordBox(HWND, const wchar_t* text, const wchar_t* caption, UINT) {
  g_boxes->push_back({text, caption});
  return IDOK;
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // RegisterSkinControls reads the instance folder, so it runs after the test folder is in use.
    folder_.UseInProcess();
    launcher::RegisterSkinControls();
    g_boxes = &boxes_;
    launcher::SetMessageBoxShower(RecordBox);
  }
  void TearDown() override {
    // Resetting the shower lets later code show real boxes again.
    launcher::SetMessageBoxShower(nullptr);
    DuiLib::CPaintManagerUI::Term();
  }
  template <typename Dialog>
  void Open(Dialog& dialog) {
    ASSERT_TRUE(dialog.Create(nullptr, L"", 0x96C80000, 0, 0, 0, 0, 0));
    dialog.CenterWindow();
  }
  std::wstring ConfigPath(const wchar_t* key) {
    wchar_t text[300] = {};
    GetPrivateProfileStringW(L"path", key, L"<none>", text, 300, launcher::LauncherConfigPath().c_str());
    return text;
  }
  launchertest::LauncherFolder folder_;
  std::vector<ShownBox> boxes_;
};

// Each of the three buttons must end the modal loop with 0 and destroy the window.
TEST_F(Dialogs, MessageBoxButtonsEachCloseItWithZero) {
  for (const wchar_t* button : {L"okbtn", L"cancelbtn", L"closebtn"}) {
    launcher::CMsgTipDlg box;
    Open(box);
    box.SetMessage(L"hello");
    EXPECT_EQ(L"hello", box.PaintManager().FindControl(L"msg")->GetText());
    skintest::ClickAt(box.GetHWND(), skintest::CentreOf(box.PaintManager().FindControl(button)->GetPos()));
    EXPECT_EQ(0u, box.ShowModal()) << button;
    EXPECT_FALSE(IsWindow(box.GetHWND()));
  }
}

// With nothing typed, the test expects exactly one warning box and no qnby key in the config.
TEST_F(Dialogs, SettingsOkWithAnEmptyFolderWarnsAndWritesNothing) {
  launcher::CSettingDlg settings;
  Open(settings);
  settings.SetGame(2);
  settings.StoreFolder();
  ASSERT_EQ(1u, boxes_.size());
  EXPECT_EQ(L"选择的游戏目录不能为空！", boxes_[0].text);
  EXPECT_EQ(L"提示", boxes_[0].caption);
  EXPECT_EQ(L"<none>", ConfigPath(L"qnby"));
  DestroyWindow(settings.GetHWND());
}

TEST_F(Dialogs, SettingsOkWritesTheSelectedGamesFolder) {
  const struct {
    int game;
    const wchar_t* key;
  } cases[] = {{1, L"tarvek"}, {2, L"qnby"}, {3, L"mtarvek"}};
  for (const auto& c : cases) {
    boxes_.clear();
    launcher::CSettingDlg settings;
    Open(settings);
    settings.SetGame(c.game);
    auto* edit = static_cast<DuiLib::CEditUI*>(settings.PaintManager().FindControl(L"changepathedit"));
    // Sets the native edit window's text, as typing would, rather than the control's text.
    SetWindowTextW(edit->GetEditWindow(), L"D:\\My Games\\Q");  // as typed
    settings.StoreFolder();
    EXPECT_EQ(L"D:\\My Games\\Q", ConfigPath(c.key));
    ASSERT_EQ(1u, boxes_.size());
    EXPECT_EQ(L"success", boxes_[0].text);
    // After success the dialog stays open.
    EXPECT_TRUE(IsWindow(settings.GetHWND()));  // stays open
    DestroyWindow(settings.GetHWND());
  }
}

TEST_F(Dialogs, SettingsSayFailedWhenTheConfigurationCannotBeWritten) {
  // A folder where the file should be: every write to it fails (a read-only
  // attribute would not stop wine running as root).
  const std::wstring config = launcher::LauncherConfigPath();
  // The file is deleted first so a directory can take its name.
  DeleteFileW(config.c_str());
  ASSERT_TRUE(CreateDirectoryW(config.c_str(), nullptr));
  launcher::CSettingDlg settings;
  Open(settings);
  settings.SetGame(2);
  // Unlike the test above, this sets the control's text directly.
  settings.PaintManager().FindControl(L"changepathedit")->SetText(L"D:\\Q");
  settings.StoreFolder();
  // Removed before the assertions, so a failing check does not leave the directory for later
  // tests.
  RemoveDirectoryW(config.c_str());
  ASSERT_EQ(1u, boxes_.size());
  EXPECT_EQ(L"failed", boxes_[0].text);
  EXPECT_EQ(L"提示", boxes_[0].caption);
  EXPECT_EQ(L"<none>", ConfigPath(L"qnby"));
  DestroyWindow(settings.GetHWND());
}

// Closing through the system menu must leave a quit message with code 0 in the queue after
// ShowModal returns.
TEST_F(Dialogs, SystemCloseOnADialogEndsTheLoops) {
  launcher::CMsgTipDlg box;
  Open(box);
  PostMessageW(box.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
  box.ShowModal();
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(0u, msg.wParam);
}

// The control "host" gets windows attached; "empty" never gets one, so the test checks that moving
// and hiding still work without a window.
const char kHostSkin[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200"><CWndUI name="host" pos="10,20,110,70"/><CWndUI name="empty" pos="0,0,5,5"/></Window>)";

class HostWindow : public DuiLib::WindowImplBase {
 protected:
  const wchar_t* GetWindowClassName() const override { return L"LauncherHostTest"; }
  std::wstring GetSkinFile() override { return L"host.xml"; }
};

TEST_F(Dialogs, WndControlMovesAndHidesItsHostedWindow) {
  folder_.WriteFile(L"data2\\platformskin\\host.xml", kHostSkin);
  HostWindow window;
  ASSERT_TRUE(window.Create(nullptr, L"", WS_POPUP | WS_VISIBLE, 0, 50, 60, 0, 0));
  auto* host = static_cast<launcher::CWndUI*>(window.PaintManager().FindControl(L"host"));
  ASSERT_NE(nullptr, host);
  EXPECT_STREQ(L"Wnd", host->GetClass());
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 1, 1, window.GetHWND(), nullptr, nullptr, nullptr);
  HWND popup = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  host->Attach(child);
  // With the new position 30,40–130,90, a child window lands at those client coordinates, 100
  // pixels wide.
  host->SetPos({30, 40, 130, 90});
  RECT rc{};
  GetWindowRect(child, &rc);
  POINT corner{rc.left, rc.top};
  ScreenToClient(window.GetHWND(), &corner);
  EXPECT_EQ(30, corner.x);
  EXPECT_EQ(40, corner.y);
  EXPECT_EQ(100, rc.right - rc.left);
  EXPECT_TRUE(IsWindowVisible(child));
  host->SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(child));
  // A window that is not a child is placed in screen coordinates.
  host->Attach(popup);
  host->SetVisible(true);
  RECT owner{};
  GetWindowRect(window.GetHWND(), &owner);
  GetWindowRect(popup, &rc);
  // For a popup the control's offset is added to the owner window's screen origin.
  EXPECT_EQ(owner.left + 30, rc.left);
  EXPECT_EQ(owner.top + 40, rc.top);
  auto* empty = static_cast<launcher::CWndUI*>(window.PaintManager().FindControl(L"empty"));
  // With no attached window, SetPos and SetVisible must simply return.
  empty->SetPos({1, 1, 2, 2});
  empty->SetVisible(false);
  DestroyWindow(popup);
  DestroyWindow(window.GetHWND());
}

}  // namespace
