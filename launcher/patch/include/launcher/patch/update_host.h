// What the update, version-check and cancel threads need from the main
// window. The window implements it; tests use a recording host. Every
// operation may be called from any thread and never waits for the main
// thread (the display operations take effect there in call order).
#pragma once

#include <windows.h>

#include <string>

#include "launcher/patch/game_load_info.h"

namespace launcher {

// End-of-update messages posted to the main window (wParam, lParam 0).
constexpr UINT kUpdateStopped = WM_USER + 101;  // 0x465
constexpr UINT kUpdateFailed = WM_USER + 103;   // 0x467
constexpr UINT kUpdateDone = WM_USER + 104;     // 0x468

class IUpdateHost {
 public:
  // Sets the window's updating flag at the call, then shows text, the cancel
  // button and progress 0 while Tarvek is selected.
  virtual void BeginUpdateDisplay(const std::wstring& text) = 0;
  virtual void SetDownloadText(const std::wstring& text) = 0;
  virtual void HideUpdateControls() = 0;
  virtual void HideServerVersion() = 0;
  virtual void ShowClientVersion(int version) = 0;
  virtual void ShowServerVersion(int version) = 0;
  // Starts Tarvek (game 1) on the main thread, whatever entry is selected
  // when the request is performed: only Tarvek's road asks for it.
  virtual void RequestStartGame() = 0;
  // Posts one of the end-of-update messages to the window.
  virtual void PostEndOfUpdate(UINT message) = 0;
  // Starts a version-check thread (VersionCheckThreadProc with this host);
  // nobody waits for it.
  virtual void StartVersionCheck() = 0;
  // The window that receives the download and unpack progress.
  virtual HWND ProgressWindow() = 0;
  // A copy of the first record of the window's game process list.
  virtual GameLoadRecord FirstGameRecord() = 0;
  // The window's download job id (0 for the window's whole life).
  virtual int DownloadId() = 0;
  // Asks the user, with a box without owner, whether to go on: IDOK or IDCANCEL.
  virtual int AskUser(const wchar_t* text, const wchar_t* caption) = 0;
  // Enables SeDebugPrivilege for the process (result not examined).
  virtual void EnableDebugPrivilege() = 0;

 protected:
  ~IUpdateHost() = default;
};

// The system's message box as AskUser shows it: no owner, OK and Cancel.
int AskWithMessageBox(const wchar_t* text, const wchar_t* caption);

}  // namespace launcher
