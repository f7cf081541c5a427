// play's control dialog: status label, percent label and progress bar over
// the frame; the target of the workers' messages and the IPlayUi the engine
// talks to. Every worker operation runs on the dialog's thread: the worker
// queues the call on the dialog and sends one private message that carries
// no pointer.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "frame_dialog.h"
#include "play_controls.h"
#include "play_view_logic.h"
#include "startup/play_ui.h"

constexpr UINT_PTR kDotsTimer = 56665;
constexpr UINT kDotsPeriodMs = 200;
constexpr UINT_PTR kPercentTimer = 56666;
constexpr UINT kPercentPeriodMs = 1000;
// Private: run the calls the workers queued (wParam and lParam unused). The
// dialog's handle is published for outside programs (47LoginHandle), so the
// message itself carries nothing that is run.
constexpr UINT WM_RUN_ON_DIALOG = WM_USER + 0x1C9;  // 0x5C9
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;        // 0x401

// The control dialog's window handle, set during its initialisation.
extern std::atomic<HWND> MainDialogWindow;

// Called first in the control dialog's destructor when set. Only the test
// build play_marked.exe sets it (it leaves a marker file): the workers hold
// the dialog as their IPlayUi, so while the process runs it must never be
// destroyed.
extern void (*ControlDialogDestroyedHook)();

class CTarvekStartupDlg : public CStandardDialog, public IPlayUi {
 public:
  explicit CTarvekStartupDlg(HWND frame);
  ~CTarvekStartupDlg() override;

  // IPlayUi
  HWND Window() override { return hwnd_; }
  int ShowBox(const std::wstring& text, int type) override;
  void StartWaitAnimation() override;
  void ShowCheckComplete() override;
  void StopWaitAnimation() override;
  void BeginDownloadPhase() override;
  void BeginClientStartPhase() override;
  int GetAverageSpeed() override { return averageWhole_.load(); }
  void ExitNow(UINT code) override;

  bool PreTranslateMessage(MSG& message) override;

  // Handlers, on the dialog's thread.
  LRESULT OnDownProgress(WPARAM wParam, LPARAM lParam);
  LRESULT OnUnpackProgress(WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);

  CXStatic& statusLabel() { return status_; }
  CXStatic& percentLabel() { return percent_; }
  CBmpProgCtrl& progressBar() { return progress_; }

 protected:
  BOOL OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  // Runs call on the dialog's thread while the caller waits; when the dialog
  // has no window any more, the call is dropped.
  void RunOnDialogThread(const std::function<void()>& call);
  // On the dialog's thread: runs every queued call, oldest first.
  void RunQueuedCalls();
  void PlaceStatus(playview::LabelMoment moment);
  void InitControls();

  CXStatic status_;
  CXStatic percent_;
  CBmpProgCtrl progress_;
  playview::AverageSpeed speed_;
  std::atomic<int> averageWhole_{0};
  HICON icon_ = nullptr;
  int dotsPhase_ = 0;
  int displayedPercent_ = 0;
  std::mutex callsLock_;  // guards calls_
  std::deque<const std::function<void()>*> calls_;  // each owned by a worker waiting in its send
};
