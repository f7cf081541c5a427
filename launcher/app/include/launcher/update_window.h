// What the launcher's worker threads (update, version check, cancel) may do
// with the main window, and the hooks through which the patch road plugs into
// it. Every operation here may be called from any thread: on the main thread
// it is performed at once; on another thread its arguments are copied, it is
// queued and performed on the main thread in the caller's order, and the
// caller never waits.
#pragma once

#include <windows.h>

namespace launcher {

// End-of-update messages, posted by the update thread to Window() with
// wParam and lParam 0; the main window clears its update flag on each.
constexpr UINT kUpdateStoppedMessage = WM_USER + 101;  // 0x465
constexpr UINT kUpdateFailedMessage = WM_USER + 103;   // 0x467
constexpr UINT kUpdateDoneMessage = WM_USER + 104;     // 0x468

// Selected game entries (SelectedGame()).
constexpr int kGameTarvek = 1;
constexpr int kGameQuenby = 2;
constexpr int kGameThirdEntry = 3;

class IUpdateWindow {
 public:
  // "Client Version: %d" when Tarvek is selected.
  virtual void ShowClientVersion(int version) = 0;
  // "Last Version: %d" ("Last Version: " for 1000) when Tarvek is selected and version > 0.
  virtual void ShowServerVersion(int version) = 0;
  virtual void HideServerVersion() = 0;
  // Under the gate (Tarvek selected and an update running).
  virtual void SetDownloadText(const wchar_t* text) = 0;
  virtual void SetSpeedText(const wchar_t* text) = 0;
  virtual void SetProgressValue(int percent) = 0;
  // Sets the update flag at the call; then shows text, the cancel button and progress 0.
  virtual void BeginUpdateDisplay(const wchar_t* text) = 0;
  virtual void HideUpdateControls() = 0;
  // Starts Tarvek (the update road's game), whatever entry is selected when
  // the request is performed.
  virtual void RequestStartGame() = 0;

  // Reads, safe on any thread.
  virtual int SelectedGame() const = 0;   // 1 Tarvek, 2 Quenby, 3 third entry
  virtual bool IsUpdating() const = 0;
  virtual HWND Window() const = 0;         // receives the end-of-update and progress messages
  virtual int DownloadId() const = 0;      // always 0

 protected:
  ~IUpdateWindow() = default;
};

// The patch road's entry points. The main window calls SetUp once at the end
// of its control set-up (load the game process list, start the version-check
// thread); it starts UpdateThread under its one-update-thread rule and
// CancelThread on the cancel button. Each thread receives the IUpdateWindow*
// as its parameter. A null member does nothing.
struct PatchRoad {
  void (*SetUp)(IUpdateWindow& window) = nullptr;
  LPTHREAD_START_ROUTINE UpdateThread = nullptr;
  LPTHREAD_START_ROUTINE CancelThread = nullptr;
};

}  // namespace launcher
