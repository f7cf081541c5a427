// play's application object: the start-up sequence and the message-box hook
// that shows every box of the program as a CDlgMessageBox.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "dialogs/app.h"

// Called at the orderly end (the frame's run ended), after the clean-up and
// just before the process ends, when set. Only the test build play_marked.exe
// sets it (it leaves a marker file telling what the clean-up left running).
extern void (*OrderlyEndHook)();

class TarvekStartupApp : public dlg::App {
 public:
  // Crash dump filter, own folder as current folder, common controls, GDI+,
  // pictures, then the frame modally. When the frame's run ends (the system
  // close) the socket library's start is undone and the process ends at once
  // with code 0: the normal exit would run static destructors under the
  // running workers.
  bool InitInstance() override;
  // The box on the calling thread: IDOK for Confirm, IDCANCEL for Cancel or close.
  int DoMessageBox(const std::wstring& prompt, UINT type, UINT helpId) override;


 private:
  // The first of overlapping boxes, as a window handle (never an object
  // another thread may be destroying). Guarded by boxLock_.
  std::mutex boxLock_;
  HWND currentMessageBox_ = nullptr;
};
