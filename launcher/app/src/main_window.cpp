/*
 * Runs the launcher's main window: finds named controls, selects a game (1 tarvekbtn, 2 qnbybtn, 3
 * mtarvekbtn), shows its web page, version labels and mode options, and starts it through the
 * update thread or the game starter. Update threads call the IUpdateWindow methods, which wrap
 * each UI change in OnMainThread; off the main thread the change is queued under m_queueLock and
 * drained when kRunQueuedMessage arrives. Progress blocks arrive as window messages. Gate() (game
 * 1 selected and m_bUpdating set) decides whether progress controls may appear.
 */
#include "main_window.h"

#include <exdisp.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <new>

#include "base/own_memory.h"
#include "base/path_join.h"
#include "dialogs.h"
#include "download/down_api.h"
#include "game_start.h"
#include "launcher/launcher_env.h"
#include "launcher_services.h"

namespace launcher {

namespace {

constexpr size_t kLabelChars = 260;  // one formatted label text

// Formats into a fixed 260-character buffer and returns the text up to its first null.
std::wstring Format(const wchar_t* format, ...) {
  wchar_t text[kLabelChars] = {};
  va_list args;
  va_start(args, format);
  std::vswprintf(text, kLabelChars, format, args);
  va_end(args);
  return text;
}

}  // namespace

// The three notice kinds routed to the virtual window "mainpage" each get a handler that does
// nothing.
CMainPage::CMainPage() {
  OnNotify(L"click", [](DuiLib::TNotifyUI&) {});
  OnNotify(L"selectchanged", [](DuiLib::TNotifyUI&) {});
  OnNotify(L"itemclick", [](DuiLib::TNotifyUI&) {});
}

// OnMainThread compares callers against the constructing thread, so the object must be made on the
// thread that runs its message loop.
CEnTarvekPlatform::CEnTarvekPlatform() : m_mainThread(GetCurrentThreadId()) {
  // Installed process-wide as soon as the window object is made, before its window exists.
  SetUnhandledExceptionFilter(WriteCrashDump);
  m_MainPage.SetPaintMgr(&m_PaintManager);
  AddVirtualWnd(L"mainpage", &m_MainPage);
  // The lambda reads m_nGameMode and m_strGameSetUpIni when a start happens, so the mode chosen
  // last and the path set by PreparePaths are used; tips open through ShowTipBox.
  m_startGame = [this](int game) {
    launcher::StartGame(game, m_nGameMode, m_strGameSetUpIni, [this](const std::wstring& text) { ShowTipBox(text); });
  };
}

CEnTarvekPlatform::~CEnTarvekPlatform() {
  // Both dialog objects are freed before the virtual window is removed.
  m_pSettingDlg.reset();
  m_pTipDlg.reset();
  RemoveVirtualWnd(L"mainpage");
}

void CEnTarvekPlatform::OnMainThread(std::function<void()> op) {
  if (GetCurrentThreadId() == m_mainThread) {
    op();
    return;
  }
  {
    // The lock covers only the push; the draining side runs each op outside it.
    std::lock_guard<std::mutex> hold(m_queueLock);
    m_queue.push_back(std::move(op));
  }
  // One message per operation; a drain takes everything queued so far, so a
  // late message finds an empty queue and does nothing.
  if (m_hWnd) ::PostMessageW(m_hWnd, kRunQueuedMessage, 0, 0);
}

// Takes one op at a time and runs it unlocked, so an op may queue more work; the loop ends only
// when it finds the queue empty.
void CEnTarvekPlatform::DrainQueue() {
  for (;;) {
    std::function<void()> op;
    {
      std::lock_guard<std::mutex> hold(m_queueLock);
      if (m_queue.empty()) return;
      op = std::move(m_queue.front());
      m_queue.pop_front();
    }
    op();
  }
}

// Any control pointer is null when the skin lacks that name; these helpers then do nothing.
void CEnTarvekPlatform::Show(DuiLib::CControlUI* control, bool show) {
  if (control) control->SetVisible(show);
}

void CEnTarvekPlatform::SetText(DuiLib::CControlUI* control, const std::wstring& text) {
  if (control) control->SetText(text.c_str());
}

// Call after Create and SetPatchRoad: controls are looked up in the paint manager, and the road's
// SetUp runs at the end.
void CEnTarvekPlatform::InitMainControls() {
  auto find = [this](const wchar_t* name) { return m_PaintManager.FindControl(name); };
  m_c.minbtn = find(L"minbtn");
  m_c.closebtn = find(L"closebtn");
  m_c.tarvekbtn = find(L"tarvekbtn");
  m_c.qnbybtn = find(L"qnbybtn");
  m_c.mtarvekbtn = find(L"mtarvekbtn");
  m_c.qidaibtn = find(L"qidaibtn");
  m_c.gamestartbtn = find(L"gamestartbtn");
  m_c.settingbtn = find(L"settingbtn");
  m_c.cancelbtn = find(L"CancelDownloadBtn");
  // dynamic_cast gives null when the named control is another kind, and ShowGamePage then returns
  // early.
  m_c.ieact = dynamic_cast<DuiLib::CWebBrowserUI*>(find(L"ieact"));
  m_c.localversion = find(L"localversion");
  SetText(m_c.localversion,
          Format(L"(Center Version: %d)", ReadCenterVersion(DuiLib::CPaintManagerUI::GetResourcePath())));
  Show(m_c.settingbtn, false);
  Show(m_c.mtarvekbtn, false);
  // Shown before m_nGame is set; ShowGamePage uses only its argument.
  ShowGamePage(1);
  m_nGame = 1;
  if (m_c.tarvekbtn) m_c.tarvekbtn->SetBkImage(L"bg.png");
  if (m_c.qnbybtn) m_c.qnbybtn->SetBkImage(L"bgnull.png");
  m_c.currentversion = find(L"currentversion");
  m_c.serverversion = find(L"serverversion");
  m_c.downprocess = dynamic_cast<DuiLib::CProgressUI*>(find(L"downprocess"));
  m_c.download = find(L"download");
  m_c.speed = find(L"speed");
  m_c.optionHigh = dynamic_cast<DuiLib::COptionUI*>(find(L"OptionHigh"));
  m_c.optionStandard = dynamic_cast<DuiLib::COptionUI*>(find(L"OptionStandard"));
  m_c.optionLow = dynamic_cast<DuiLib::COptionUI*>(find(L"OptionLow"));
  m_c.textHigh = find(L"TextHigh");
  m_c.textStandard = find(L"TextStandard");
  m_c.textLow = find(L"TextLow");
  // The version labels and update controls start hidden; UpdateGamePanel and the IUpdateWindow
  // methods reveal them.
  for (DuiLib::CControlUI* c : {m_c.currentversion, m_c.serverversion, m_c.download, m_c.speed,
                                static_cast<DuiLib::CControlUI*>(m_c.downprocess), m_c.cancelbtn}) {
    Show(c, false);
  }
  PreparePaths();
  // The game process list and the version check belong to the patch road.
  if (m_patchRoad.SetUp) m_patchRoad.SetUp(*this);
  // Runs operations that other threads queued during SetUp, without waiting for their posted
  // messages.
  DrainQueue();
}

int CEnTarvekPlatform::ReadCenterVersion(const std::wstring& folder) {
  // Doubled backslashes left by joining folder and name are collapsed, and fopen gets the path
  // narrowed to the ANSI code page.
  const std::wstring path = base::CollapseDoubledBackslashes(folder + L"version.dat");
  FILE* file = std::fopen(WideToAnsi(path).c_str(), "r");
  if (!file) return -1;
  int version = 0;
  const int got = std::fscanf(file, "%d", &version);
  std::fclose(file);
  // Example: a file reading "57 extra" gives 57, an empty file or "v57" gives 1000, and a missing
  // file returned -1 above.
  return got == 1 ? version : 1000;
}

void CEnTarvekPlatform::PreparePaths() {
  FillDownloadFolder();
  // Fixed once here; the starter lambda passes it to StartGame on each start.
  m_strGameSetUpIni = ProgramFolder() + L"\\ini\\GameSetUp.ini";
}

void CEnTarvekPlatform::ShowGamePage(int game) {
  // Games 1, 2 and 3 map to the keys tarvek_url, qnby_url and mtarvek_url of [main]; any other
  // game navigates to an empty address.
  const wchar_t* key = game == 1 ? L"tarvek_url" : game == 2 ? L"qnby_url" : game == 3 ? L"mtarvek_url" : nullptr;
  const std::wstring address = key ? ReadConfig(L"main", key) : std::wstring();
  if (!m_c.ieact) return;
  IWebBrowser2* browser = nullptr;
  // The interface obtained here is released at the end, and the BSTR is freed right after
  // Navigate.
  if (FAILED(m_c.ieact->GetControl(IID_IWebBrowser2, reinterpret_cast<void**>(&browser))) || !browser) return;
  BSTR url = SysAllocString(address.c_str());
  // One empty variant serves for all four optional Navigate arguments.
  VARIANT empty;
  VariantInit(&empty);
  browser->Navigate(url, &empty, &empty, &empty, &empty);
  SysFreeString(url);
  browser->Release();
}

void CEnTarvekPlatform::StartGame(int game) {
  if (m_startGame) m_startGame(game);
}

void CEnTarvekPlatform::Notify(DuiLib::TNotifyUI& msg) {
  DuiLib::CControlUI* sender = msg.pSender;
  // Minimize and close are handled here and never reach OnClick; other clicks go to OnClick and
  // then to the base handler.
  if (msg.sType == L"click") {
    if (sender && sender == m_c.minbtn) {
      ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      return;
    }
    if (sender && sender == m_c.closebtn) {
      // Destroying the window reaches OnDestroy, which posts the quit message that ends the
      // message loop.
      DestroyWindow(m_hWnd);
      return;
    }
    OnClick(sender);
    WindowImplBase::Notify(msg);
    return;
  }
  if (msg.sType == L"dbclick") {
    // A double click starts the game at once: Tarvek through the update thread and Quenby through
    // the starter.
    if (sender && sender == m_c.tarvekbtn) {
      m_nGame = 1;
      StartUpdateThread();
    } else if (sender && sender == m_c.qnbybtn) {
      m_nGame = 2;
      StartGame(2);
    }
    return;
  }
  WindowImplBase::Notify(msg);
}

// Only the button for the game (1-based) gets bg.png. Game 3 reaches UpdateGamePanel as state 3
// and so hides the same controls as 2.
void CEnTarvekPlatform::SelectGame(int game) {
  m_nGame = game;
  DuiLib::CControlUI* buttons[3] = {m_c.tarvekbtn, m_c.qnbybtn, m_c.mtarvekbtn};
  for (int i = 0; i < 3; ++i) {
    if (buttons[i]) buttons[i]->SetBkImage(i + 1 == game ? L"bg.png" : L"bgnull.png");
  }
  UpdateGamePanel(game);
  ShowGamePage(game);
}

void CEnTarvekPlatform::OnClick(DuiLib::CControlUI* sender) {
  if (!sender) return;
  if (sender == m_c.tarvekbtn) {
    SelectGame(1);
  } else if (sender == m_c.qnbybtn) {
    SelectGame(2);
  } else if (sender == m_c.mtarvekbtn) {
    SelectGame(3);
  } else if (sender == m_c.gamestartbtn) {
    // Tarvek always goes through the update thread, which can ask for the start later through
    // RequestStartGame; every other game starts directly.
    if (m_nGame == 1) {
      StartUpdateThread();
    } else {
      StartGame(m_nGame);
    }
  } else if (sender == m_c.settingbtn) {
    OpenSettings();
  } else if (sender == m_c.cancelbtn) {
    // Acts only while a Tarvek update runs. The flag is cleared first, so Gate() stops further
    // progress display at once.
    if (m_nGame == 1 && m_bUpdating) {
      m_bUpdating = false;
      UpdateGamePanel(-1);
      if (m_patchRoad.CancelThread) {
        // The cancel runs on its own thread with this window as its IUpdateWindow. Its handle is
        // closed at once, so nothing waits for it.
        HANDLE thread = CreateThread(nullptr, 0, m_patchRoad.CancelThread, static_cast<IUpdateWindow*>(this), 0,
                                     nullptr);
        if (thread) CloseHandle(thread);
      }
    }
  } else if (sender == m_c.optionHigh || sender == m_c.optionStandard || sender == m_c.optionLow) {
    // Forces selection, so a click on the option already selected keeps it on. High maps to 1,
    // Standard to 2 and Low to 3; the member starts at 2.
    static_cast<DuiLib::COptionUI*>(sender)->Selected(true);
    m_nGameMode = sender == m_c.optionHigh ? 1 : sender == m_c.optionStandard ? 2 : 3;
  }
}

void CEnTarvekPlatform::StartUpdateThread() {
  if (m_bUpdating) return;
  // Until the last update thread has returned, not only while the flag is
  // set: the flag is set only once the thread shows its progress.
  if (m_hUpdateThread.valid() && WaitForSingleObject(m_hUpdateThread.get(), 0) != WAIT_OBJECT_0) return;
  if (!m_patchRoad.UpdateThread) return;
  HANDLE thread =
      CreateThread(nullptr, 0, m_patchRoad.UpdateThread, static_cast<IUpdateWindow*>(this), 0, nullptr);
  // When CreateThread fails, the handle of the previous, finished thread is kept, and the next
  // call checks it again and goes on.
  if (thread) m_hUpdateThread.Reset(thread);
}

void CEnTarvekPlatform::OpenSettings() {
  // A new dialog replaces any earlier one; a failed allocation calls Close(1) on the main window
  // instead.
  m_pSettingDlg.reset(new (std::nothrow) CSettingDlg);
  if (!m_pSettingDlg) {
    Close(1);
    return;
  }
  m_pSettingDlg->Create(m_hWnd, L"", 0x96C80000, 0, 0, 0, 0, 0);
  m_pSettingDlg->CenterWindow();
  m_pSettingDlg->SetGame(m_nGame);
  // Blocks in the dialog's modal loop until it closes.
  m_pSettingDlg->ShowModal();
}

void CEnTarvekPlatform::ShowTipBox(const std::wstring& text) {
  m_pTipDlg.reset(new (std::nothrow) CMsgTipDlg);
  if (!m_pTipDlg) {
    Close(1);
    return;
  }
  m_pTipDlg->Create(m_hWnd, L"", 0x96C80000, 0, 0, 0, 0, 0);
  m_pTipDlg->CenterWindow();
  m_pTipDlg->SetMessage(text);
  m_pTipDlg->ShowModal();
}

// State 1 shows the version label and mode options, and the update controls only under Gate().
// States 2 and 3 hide all of them. State -1, after a cancel, hides the update controls, and the
// server label only when the versions match. Other values change nothing.
void CEnTarvekPlatform::UpdateGamePanel(int state) {
  DuiLib::CControlUI* update[] = {m_c.download, m_c.speed, m_c.downprocess, m_c.cancelbtn};
  if (state == 1) {
    if (Gate()) {
      for (DuiLib::CControlUI* c : update) Show(c, true);
    }
    // Example: server 12 over client 11 with game 1 selected shows the server label; an equal or
    // older server leaves it as it is.
    if (m_nServerVersion > m_nClientVersion && m_nGame == 1) Show(m_c.serverversion, true);
    Show(m_c.currentversion, true);
    ShowModeOptions(true);
  } else if (state == 2 || state == 3) {
    Show(m_c.currentversion, false);
    Show(m_c.serverversion, false);
    for (DuiLib::CControlUI* c : update) Show(c, false);
    ShowModeOptions(false);
  } else if (state == -1) {
    if (m_nServerVersion == m_nClientVersion) Show(m_c.serverversion, false);
    for (DuiLib::CControlUI* c : update) Show(c, false);
  }
}

void CEnTarvekPlatform::ShowModeOptions(bool show) {
  for (DuiLib::CControlUI* c : {static_cast<DuiLib::CControlUI*>(m_c.optionHigh),
                                static_cast<DuiLib::CControlUI*>(m_c.optionStandard),
                                static_cast<DuiLib::CControlUI*>(m_c.optionLow), m_c.textHigh, m_c.textStandard,
                                m_c.textLow}) {
    Show(c, show);
  }
}

void CEnTarvekPlatform::ShowDownloadProgress(float doneMb, float totalMb, double speed) {
  const std::wstring downloaded = Format(L"Downloaded: %.2fM/%.2fM", doneMb, totalMb);
  const std::wstring rate = Format(L"Speed: %.2fK/S", speed);
  // Gate() decides whether the labels are revealed here; SetDownloadText and SetSpeedText check it
  // again when they run.
  if (Gate()) {
    Show(m_c.download, true);
    Show(m_c.speed, true);
  }
  SetDownloadText(downloaded.c_str());
  SetSpeedText(rate.c_str());
}

LRESULT CEnTarvekPlatform::OnDownProgress(WPARAM wParam, LPARAM lParam) {
  // A message with another tag is ignored and answered with 0.
  if (lParam != kDownProgressTag) return 0;
  DownProgress block{};
  // Through ReadProcessMemory: a wild address from another process is ignored.
  if (!base::CopyBlockFromMessage(wParam, &block)) return 0;
  // Blocks outside 1–100 percent are dropped, so a 0 % block shows nothing.
  if (block.percent < 1 || block.percent > 100) return 0;
  // Bytes are first divided by 1024 as 64-bit integers, so the fraction of a kilobyte is lost
  // before the float step. Example: 5 243 380 bytes → 5120 KB → 5.00M.
  const float done = static_cast<float>(static_cast<uint64_t>(block.done) / 1024u) * (1.0f / 1024.0f);
  const float total = static_cast<float>(static_cast<uint64_t>(block.total) / 1024u) * (1.0f / 1024.0f);
  ShowDownloadProgress(done, total, block.speed);
  SetProgressValue(block.percent);
  return 0;
}

LRESULT CEnTarvekPlatform::OnUnpackProgress(WPARAM wParam, LPARAM lParam) {
  if (lParam != kUnpackProgressTag) return 0;
  UnpackProgress block{};
  if (!base::CopyBlockFromMessage(wParam, &block)) return 0;
  // The shift by 20 drops the fraction: 1 572 864 bytes (1.5 MB) prints as 1.00M.
  const std::wstring text = Format(L"Decompress:%.2fM / %.2fM", static_cast<double>(block.done >> 20),
                                   static_cast<double>(block.total >> 20));
  SetDownloadText(text.c_str());
  return 0;
}

LRESULT CEnTarvekPlatform::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  PostQuitMessage(0);
  handled = TRUE;
  return 0;
}

LRESULT CEnTarvekPlatform::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // handled stays FALSE for every message except kRunQueuedMessage.
  handled = FALSE;
  switch (uMsg) {
    case kUpdateStoppedMessage:
    case kUpdateFailedMessage:
    case kUpdateDoneMessage:
      // Stop, failure and completion all end the running state, so Gate() turns false and Cancel
      // no longer acts.
      m_bUpdating = false;
      break;
    case WM_DOWN_PROGRESS:
      OnDownProgress(wParam, lParam);
      break;
    case WM_UNPACK_PROGRESS:
      OnUnpackProgress(wParam, lParam);
      break;
    case kRunQueuedMessage:
      DrainQueue();
      handled = TRUE;
      break;
    default:
      break;
  }
  return 0;
}

void CEnTarvekPlatform::ShowClientVersion(int version) {
  OnMainThread([this, version] {
    // Checked when the op runs, not when it was queued, so a switch away from game 1 in between
    // drops the update.
    if (m_nGame != 1) return;
    m_nClientVersion = version;
    SetText(m_c.currentversion, Format(L"Client Version: %d", version));
    Show(m_c.currentversion, true);
  });
}

void CEnTarvekPlatform::ShowServerVersion(int version) {
  OnMainThread([this, version] {
    // Versions of 0 or below are ignored, and 1000 prints the label without a number.
    if (m_nGame != 1 || version <= 0) return;
    m_nServerVersion = version;
    SetText(m_c.serverversion, version == 1000 ? std::wstring(L"Last Version: ") : Format(L"Last Version: %d", version));
    Show(m_c.serverversion, true);
  });
}

void CEnTarvekPlatform::HideServerVersion() {
  OnMainThread([this] { Show(m_c.serverversion, false); });
}

void CEnTarvekPlatform::SetDownloadText(const wchar_t* text) {
  // The text is copied into the lambda because a queued op may run after the caller's buffer is
  // gone.
  OnMainThread([this, copy = std::wstring(text ? text : L"")] {
    if (!Gate()) return;
    SetText(m_c.download, copy);
    Show(m_c.download, true);
  });
}

void CEnTarvekPlatform::SetSpeedText(const wchar_t* text) {
  OnMainThread([this, copy = std::wstring(text ? text : L"")] {
    if (!Gate()) return;
    SetText(m_c.speed, copy);
    Show(m_c.speed, true);
  });
}

void CEnTarvekPlatform::SetProgressValue(int percent) {
  OnMainThread([this, percent] {
    if (!Gate()) return;
    if (m_c.downprocess) m_c.downprocess->SetValue(percent);
    Show(m_c.downprocess, true);
  });
}

void CEnTarvekPlatform::BeginUpdateDisplay(const wchar_t* text) {
  m_bUpdating = true;  // at the call: the main thread sees the running update at once
  OnMainThread([this, copy = std::wstring(text ? text : L"")] {
    // On the main thread the nested calls run inline in this order: text, cancel button, progress
    // 0.
    SetDownloadText(copy.c_str());
    if (Gate()) Show(m_c.cancelbtn, true);
    SetProgressValue(0);
  });
}

void CEnTarvekPlatform::HideUpdateControls() {
  OnMainThread([this] {
    for (DuiLib::CControlUI* c : {m_c.serverversion, m_c.download, m_c.speed,
                                  static_cast<DuiLib::CControlUI*>(m_c.downprocess), m_c.cancelbtn}) {
      Show(c, false);
    }
  });
}

void CEnTarvekPlatform::RequestStartGame() {
  // Only Tarvek's update road asks: a Quenby selected meanwhile is not started.
  OnMainThread([this] { StartGame(kGameTarvek); });
}

}  // namespace launcher
