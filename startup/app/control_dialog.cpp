/*
 * Drives the startup dialog. It sets up the status label, the percent label and the progress bar,
 * starts the check thread, and then reacts to progress, unpack, check and update messages. Other
 * threads change the controls only through RunOnDialogThread. That method queues a call and sends
 * WM_RUN_ON_DIALOG, so the dialog's thread runs every queued call before the send returns. While
 * the check runs, two timers animate the dots after the status text and the displayed percent.
 */
#include "control_dialog.h"

#include <cwchar>

#include "base/own_memory.h"
#include "dialogs/app.h"
#include "dialogs/scoped_gdi.h"
#include "download/down_api.h"
#include "play_resource_ids.h"
#include "startup/language_tables.h"
#include "startup/play_flow.h"
#include "startup/play_registry.h"
#include "startup/play_reports.h"
#include "startup/play_state.h"

// Set in OnInitDialog on the dialog's thread, before the check thread starts.
std::atomic<HWND> MainDialogWindow{nullptr};
// Called by the dialog's destructor when set; the dialog itself never sets it.
void (*ControlDialogDestroyedHook)() = nullptr;

namespace {

constexpr size_t kShortTextChars = 64;  // "%d%%", "%dKB/S" and the dotted texts' suffix
constexpr COLORREF kWhite = RGB(255, 255, 255);

void MoveControl(HWND window, const playview::Place& place) {
  if (window) MoveWindow(window, place.x, place.y, place.width, place.height, TRUE);
}

std::wstring FormatInt(const wchar_t* format, int value) {
  wchar_t text[kShortTextChars] = {};
  // The text is cut at 64 characters including the terminator; for example, "%d%%" with 42 gives
  // "42%".
  std::swprintf(text, kShortTextChars, format, value);
  return text;
}

}  // namespace

CTarvekStartupDlg::CTarvekStartupDlg(HWND frame) : CStandardDialog(IDD_CONTROL_DIALOG, frame, RGB(0, 0, 0)) {
  // Failure details are cleared when the dialog is made, before any check runs.
  ClearDownFailureInfo();
}

CTarvekStartupDlg::~CTarvekStartupDlg() {
  if (ControlDialogDestroyedHook) ControlDialogDestroyedHook();
}

BOOL CTarvekStartupDlg::OnInitDialog() {
  CStandardDialog::OnInitDialog();
  icon_ = LoadIconW(module_, MAKEINTRESOURCEW(IDI_PLAY));
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  MainDialogWindow = hwnd_;
  SetWindowTextW(hwnd_, ReadLanguageText(kTextWindowsText).c_str());
  // No notification-area icon is shown, so there is no record to fill.
  WriteLoginHandle(LoginHandleValue(hwnd_));
  if (parent()) {
    RECT rect{}, work{};
    GetWindowRect(parent(), &rect);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    // The frame is centred in the work area: with a work area 1920 wide starting at 0 and a frame
    // 800 wide, the left edge becomes 560.
    SetWindowPos(parent(), nullptr, work.left + ((work.right - work.left) - width) / 2,
                 work.top + ((work.bottom - work.top) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Over the frame's client area now, so the labels take their places on it.
    RECT client{};
    GetClientRect(parent(), &client);
    // Converts the two corners of the frame's client rectangle to screen coordinates for the
    // SetWindowPos below.
    MapWindowPoints(parent(), HWND_DESKTOP, reinterpret_cast<POINT*>(&client), 2);
    SetWindowPos(hwnd_, nullptr, client.left, client.top, client.right - client.left, client.bottom - client.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  LoadLanguageNames();
  InitControls();
  // The check thread starts last, after every control it reports to has been attached and placed.
  StartCheckThread(*this);
  return TRUE;
}

void CTarvekStartupDlg::InitControls() {
  // Both counters restart at zero, so the dots start empty and the percent starts at 0%.
  dotsPhase_ = 0;
  displayedPercent_ = 0;
  status_.Attach(hwnd_, IDC_STATUS_LABEL);
  percent_.Attach(hwnd_, IDC_PERCENT_LABEL);
  progress_.Attach(hwnd_, IDC_PROGRESS_BAR);
  PlaceStatus(playview::LabelMoment::kDialogStart);
  status_.SetTextColor(kWhite);
  status_.SetText(ReadLanguageText(kTextVerifyingClient));
  MoveControl(percent_.hwnd(), {410, 371, 234, 24});
  percent_.SetTextColor(kWhite);
  percent_.SetText(L"0%");
  // The percent label stays hidden until StartWaitAnimation shows it; the bar below stays hidden
  // until BeginDownloadPhase.
  ShowWindow(percent_.hwnd(), SW_HIDE);
  MoveControl(progress_.hwnd(), {282, 243, 304, 96});
  // With the Simplified Chinese table (and none) the status label keeps its
  // start place, whose lower part lies on the bar: the label is above the bar
  // among the dialog's controls, and the bar leaves the label's part unpainted
  // so the text is not covered by the bar's next repaint.
  SetWindowLongPtrW(progress_.hwnd(), GWL_STYLE, GetWindowLongPtrW(progress_.hwnd(), GWL_STYLE) | WS_CLIPSIBLINGS);
  progress_.SetRange(0, 100);
  ShowWindow(progress_.hwnd(), SW_HIDE);
}

void CTarvekStartupDlg::PlaceStatus(playview::LabelMoment moment) {
  playview::Place place{};
  // When StatusLabelPlace has no place for this moment and language, the label keeps its current
  // place.
  if (playview::StatusLabelPlace(moment, LanguageIndex, &place)) MoveControl(status_.hwnd(), place);
}

int CTarvekStartupDlg::ShowBox(const std::wstring& text, int type) {
  return dlg::AppMessageBox(text, static_cast<UINT>(type));
}

void CTarvekStartupDlg::RunOnDialogThread(const std::function<void()>& call) {
  {
    std::lock_guard<std::mutex> hold(callsLock_);
    // The queue holds the address of call, which lives in the caller's frame. The address is valid
    // only until this method returns, hence the removal below.
    calls_.push_back(&call);
  }
  // Returns once the dialog's thread has run every call queued so far, this
  // one among them (a message of another sender may have run it earlier).
  SendMessageW(hwnd_, WM_RUN_ON_DIALOG, 0, 0);
  // Without a window the send did nothing: the call must not outlive this frame.
  std::lock_guard<std::mutex> hold(callsLock_);
  // A call that is still queued is taken out by its address; when the dialog's thread has already
  // run it, nothing matches and nothing changes.
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if (*it == &call) {
      calls_.erase(it);
      break;
    }
  }
}

void CTarvekStartupDlg::RunQueuedCalls() {
  for (;;) {
    const std::function<void()>* call = nullptr;
    {
      std::lock_guard<std::mutex> hold(callsLock_);
      // Each call is taken out under the lock but run outside it, so the lock is never held while
      // a call runs; the loop ends when the queue is empty.
      if (calls_.empty()) return;
      call = calls_.front();
      calls_.pop_front();
    }
    (*call)();
  }
}

void CTarvekStartupDlg::StartWaitAnimation() {
  RunOnDialogThread([this] {
    SetTimer(hwnd_, kDotsTimer, kDotsPeriodMs, nullptr);
    SetTimer(hwnd_, kPercentTimer, kPercentPeriodMs, nullptr);
    SpinnerVisible = true;
    ShowWindow(percent_.hwnd(), SW_SHOW);
  });
}

void CTarvekStartupDlg::ShowCheckComplete() {
  RunOnDialogThread([this] { percent_.SetText(L"100%"); });
}

void CTarvekStartupDlg::StopWaitAnimation() {
  RunOnDialogThread([this] {
    KillTimer(hwnd_, kDotsTimer);
    KillTimer(hwnd_, kPercentTimer);
    ShowWindow(percent_.hwnd(), SW_HIDE);
  });
}

void CTarvekStartupDlg::BeginDownloadPhase() {
  RunOnDialogThread([this] {
    SpinnerVisible = false;
    ShowWindow(progress_.hwnd(), SW_SHOW);
    PlaceStatus(playview::LabelMoment::kDownloadStart);
    status_.SetText(ReadLanguageText(kTextStartDownload));
  });
}

void CTarvekStartupDlg::BeginClientStartPhase() {
  RunOnDialogThread([this] {
    PlaceStatus(playview::LabelMoment::kClientStart);
    status_.SetText(ReadLanguageText(kTextStartClient));
  });
}

// Ends the process at once with the given code; no destructors or window teardown run.
void CTarvekStartupDlg::ExitNow(UINT code) { TerminateProcess(GetCurrentProcess(), code); }

bool CTarvekStartupDlg::PreTranslateMessage(MSG& message) {
  // Enter, Escape and clicks never reach the dialog or its controls.
  return message.message == WM_KEYDOWN || message.message == WM_LBUTTONDOWN;
}

LRESULT CTarvekStartupDlg::OnDownProgress(WPARAM wParam, LPARAM lParam) {
  // The nothing-to-download notice changes the label only when lParam is 999. Other values are
  // ignored, as are progress messages whose lParam is not 999.
  if (wParam == kNothingToDownload) {
    if (lParam == 999) {
      PlaceStatus(playview::LabelMoment::kNothingToDownload);
      status_.SetText(ReadLanguageText(kTextGameIsDowning));
    }
    return 1;
  }
  if (lParam != 999) return 1;
  DownProgress block{};
  // The block is copied out of the message first; a failed copy, or a percent outside 0..100,
  // leaves every control as it was.
  if (!base::CopyBlockFromMessage(wParam, &block) || block.percent < 0 || block.percent > 100) return 1;
  status_.SetTextColor(kWhite);
  PlaceStatus(playview::LabelMoment::kProgress);
  const std::wstring text = playview::FormatProgressText(ReadLanguageText(kTextDownloadKb), block.percent, block.done,
                                                         block.total, block.speed);
  // Each speed feeds the running average, and the value from GetAverageSpeed is written to the
  // info record; an average of 120 is written as "120KB/S".
  speed_.Add(block.speed);
  averageWhole_ = speed_.Whole();
  WritePelInfo(L"", L"", L"", FormatInt(L"%dKB/S", GetAverageSpeed()));
  progress_.SetPos(block.percent, L"");
  status_.SetText(text);
  return 1;
}

LRESULT CTarvekStartupDlg::OnUnpackProgress(WPARAM, LPARAM lParam) {
  status_.SetTextColor(kWhite);
  PlaceStatus(playview::LabelMoment::kUnpack);
  if (lParam == kUnpackProgressTag) {
    const std::wstring text = ReadLanguageText(kTextGameIsDowning);
    // A language text that contains a hyphen moves the label to the unpack-name place before the
    // text is set.
    if (text.find(L'-') != std::wstring::npos) MoveControl(status_.hwnd(), playview::kUnpackNamePlace);
    status_.SetText(text);
  }
  return 1;
}

void CTarvekStartupDlg::OnTimer(UINT_PTR id) {
  if (id == kDotsTimer) {
    PlaceStatus(playview::LabelMoment::kDotsTick);
    static const wchar_t* const kDots[] = {L"", L".", L"..", L"..."};
    status_.SetText(ReadLanguageText(kTextVerifyingClient) + kDots[dotsPhase_]);
    // The phase cycles 0, 1, 2, 3, 0, so the status text shows from no dot up to three dots.
    dotsPhase_ = dotsPhase_ >= 3 ? 0 : dotsPhase_ + 1;
  } else if (id == kPercentTimer) {
    displayedPercent_ = playview::NextDisplayedPercent(displayedPercent_);
    percent_.SetText(FormatInt(L"%d%%", displayedPercent_));
  }
}

bool CTarvekStartupDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_RUN_ON_DIALOG:
      RunQueuedCalls();
      result = 0;
      return true;
    case WM_DOWN_PROGRESS:
      result = OnDownProgress(wParam, lParam);
      return true;
    case WM_UNPACK_PROGRESS:
      result = OnUnpackProgress(wParam, lParam);
      return true;
    case WM_CHECK_FAILED:
      result = ::OnCheckFailed(*this);
      return true;
    case WM_CHECK_DONE:
      result = ::OnCheckDone(*this);
      return true;
    case WM_UPDATE_FAILED:
      result = ::OnUpdateFailed(*this);
      return true;
    case WM_TIMER:
      OnTimer(wParam);
      // Returns false after handling the timer, so the default handling of WM_TIMER also runs.
      return false;
    case WM_ERASEBKGND:
      // The background is not erased here; WM_PAINT fills the whole client area black instead.
      result = FALSE;
      return true;
    case WM_PAINT: {
      dlg::ScopedPaint paint(hwnd_);
      RECT client{};
      GetClientRect(hwnd_, &client);
      if (IsIconic(hwnd_)) {
        // When minimised, the icon is centred and the +1 rounds the half up: a client 33 wide with
        // a 32-wide icon gives (33 - 32 + 1) / 2 = 1.
        DrawIcon(paint.get(), (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
                 (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, icon_);
      } else {
        FillRect(paint.get(), &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      }
      result = 0;
      return true;
    }
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<LRESULT>(icon_);
      return true;
    default:
      return false;
  }
}
