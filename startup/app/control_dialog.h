// play's control dialog: status label, percent label and progress bar over
// the frame; the target of the workers' messages and the IPlayUi the engine
// talks to. Every worker operation runs on the dialog's thread through one
// private message carrying the call.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

#include "frame_dialog.h"
#include "play_controls.h"
#include "play_view_logic.h"
#include "startup/play_ui.h"

constexpr UINT_PTR kDotsTimer = 56665;
constexpr UINT kDotsPeriodMs = 200;
constexpr UINT_PTR kPercentTimer = 56666;
constexpr UINT kPercentPeriodMs = 1000;
// Private: wParam points to a std::function<void()> run on the dialog's thread.
constexpr UINT WM_RUN_ON_DIALOG = WM_USER + 0x1C9;  // 0x5C9
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;        // 0x401

// The control dialog's window handle, set during its initialisation.
extern std::atomic<HWND> MainDialogWindow;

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
  // Runs call on the dialog's thread while the caller waits.
  void RunOnDialogThread(const std::function<void()>& call);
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
};
