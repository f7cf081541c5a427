// What play's update engine needs from its windows: the control dialog as the
// target of the workers' blocking sends, the message box, and the dialog
// operations the workers ask for. The program implements it on its control
// dialog; the tests implement it on a message-only window.
#pragma once

#include <windows.h>

#include <string>

// Private messages of the control dialog (WM_DOWN_PROGRESS 0x52C and
// WM_UNPACK_PROGRESS 0x52E are the download library's, download/down_api.h).
constexpr UINT WM_CHECK_FAILED = 0x5BF;   // check thread: the update check failed
constexpr UINT WM_CHECK_DONE = 0x5C0;     // check thread: the update check succeeded
constexpr UINT WM_UPDATE_FAILED = 0x5C1;  // update thread: download or placement failed
constexpr WPARAM kNothingToDownload = 9999;  // WM_DOWN_PROGRESS wParam of an empty plan
constexpr LPARAM kUnpackProgressTag = 5665;  // WM_UNPACK_PROGRESS lParam

// Message-box types: the language box and the retry box; results IDOK / IDCANCEL.
constexpr int kLanguageBox = 1;
constexpr int kRetryBox = 2;

class IPlayUi {
 public:
  // The control dialog: progress window of the package download and target of
  // every blocking send of the workers.
  virtual HWND Window() = 0;
  // The application's message box, run on the calling thread; IDOK or IDCANCEL.
  // A confirmed language box has stored the choice (SaveLanguageChoice).
  virtual int ShowBox(const std::wstring& text, int type) = 0;
  // Dialog operations: each takes effect on the dialog's thread while the
  // calling worker waits.
  virtual void StartWaitAnimation() = 0;
  virtual void ShowCheckComplete() = 0;
  virtual void StopWaitAnimation() = 0;
  virtual void BeginDownloadPhase() = 0;
  virtual void BeginClientStartPhase() = 0;
  // Whole part of the dialog's average download speed; any thread.
  virtual int GetAverageSpeed() = 0;
  // Ends the process with code. The program's never returns; a test's records
  // the code, and the engine returns right after every call.
  virtual void ExitNow(UINT code) = 0;

 protected:
  ~IPlayUi() = default;
};
