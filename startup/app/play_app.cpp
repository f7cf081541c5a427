#include "play_app.h"

#include <commctrl.h>

#include <cwchar>

// clang-format off
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include "control_dialog.h"
#include "download/socket_library.h"
#include "frame_dialog.h"
#include "message_box_dialog.h"
#include "png_image.h"
#include "startup/play_process.h"

namespace {

constexpr DWORD kModulePathChars = 260;

void EnterOwnFolder() {
  wchar_t path[kModulePathChars] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, kModulePathChars);
  if (n == 0 || n >= kModulePathChars) return;
  wchar_t* slash = std::wcsrchr(path, L'\\');
  if (!slash) return;
  *slash = L'\0';
  SetCurrentDirectoryW(path);
}

}  // namespace

void (*OrderlyEndHook)() = nullptr;

bool TarvekStartupApp::InitInstance() {
  InstallCrashDumpFilter();
  EnterOwnFolder();
  INITCOMMONCONTROLSEX controls{sizeof controls, 0xFF};
  InitCommonControlsEx(&controls);
  Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, background thread
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);  // never shut down
  LoadFrameImages();
  LoadFrameMaps();
  CTranslucentDlg frame;
  frame.DoModal();
  // The orderly end: the download library's start of the socket library is
  // undone (a download still running fails at once; the process ends next).
  down::DownLibCleanup();
  if (OrderlyEndHook) OrderlyEndHook();
  // Ended here, inside the frame's scope: the workers hold the control dialog
  // (their IPlayUi), and one returning from a send now must find it alive.
  TerminateProcess(GetCurrentProcess(), 0);
  return false;
}

int TarvekStartupApp::DoMessageBox(const std::wstring& prompt, UINT type, UINT) {
  CDlgMessageBox box(nullptr);
  box.SetOnCreated([this](HWND window) {
    std::lock_guard<std::mutex> hold(boxLock_);
    if (!currentMessageBox_) currentMessageBox_ = window;
  });
  box.SetBoxType(static_cast<int>(type));
  RECT owner{};
  // The main window is the frame, the control dialog's owner.
  HWND dialog = MainDialogWindow.load();
  HWND frame = dialog ? GetParent(dialog) : nullptr;
  if (frame) GetWindowRect(frame, &owner);
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &owner, 0);
  box.SetOwnerRect(owner);
  box.SetText(prompt);
  const INT_PTR result = box.DoModal();
  std::lock_guard<std::mutex> hold(boxLock_);
  if (currentMessageBox_ && IsWindow(currentMessageBox_)) PostMessageW(currentMessageBox_, WM_CLOSE, 0, 0);
  currentMessageBox_ = nullptr;
  return result == IDOK ? IDOK : IDCANCEL;
}
