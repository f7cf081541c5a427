/*
 * Turns a window into a frameless skinned window. On WM_CREATE it strips the system caption,
 * builds the control tree from the skin file, sizes the window from the skin's initial size and
 * registers itself with its paint manager as notifier and message filter; OnFinalMessage undoes
 * that registration. HandleMessage sends a few messages to overridable handlers and swallows the
 * non-client size and paint messages. Anything not marked handled goes to the paint manager and
 * then to CWindowWnd. A skin that fails to build goes to a replaceable failure handler, whose
 * default shows a message box and ends the process.
 */
#include "skin/window_impl_base.h"

namespace DuiLib {

namespace {

// Default failure handler: it shows the skin path and the builder's error text, then ends the
// process with kSkinFailureExitCode, so while it is installed OnCreate never reaches its -1
// return.
void ReportAndExit(const std::wstring& skinFile, const std::wstring& error) {
  const std::wstring text = L"The skin file " + skinFile + L" " + error + L".";
  MessageBoxW(nullptr, text.c_str(), L"Skin", MB_OK | MB_ICONERROR);
  ExitProcess(kSkinFailureExitCode);
}

// Process-wide handler that OnCreate calls when a skin fails to build; it changes only through
// SetSkinFailureHandler.
SkinFailureHandler g_skinFailure = ReportAndExit;


}  // namespace

// Decides whether a point over this control inside the caption band drags the window. Buttons,
// options and texts keep their clicks; every other class, labels and plain controls included,
// counts as caption.
bool IsCaptionControl(const CControlUI& control) {
  const std::wstring kind = control.GetClass();
  return kind != L"ButtonUI" && kind != L"OptionUI" && kind != L"TextUI";
}

// A null handler restores ReportAndExit, so g_skinFailure is never null when OnCreate calls it.
void SetSkinFailureHandler(SkinFailureHandler handler) { g_skinFailure = handler ? handler : ReportAndExit; }

WindowImplBase::WindowImplBase() {
  // Registers OnClick for "click" notifications; Notify hands each notification to NotifyPump.
  OnNotify(L"click", [this](TNotifyUI& msg) { OnClick(msg); });
}

void WindowImplBase::Notify(TNotifyUI& msg) { NotifyPump(msg); }

// Leaves handled false, so this filter claims no message.
LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

CControlUI* WindowImplBase::CreateControl(const wchar_t*) { return nullptr; }

const wchar_t* WindowImplBase::QueryControlText(const wchar_t* text, const wchar_t*) { return text; }

// Removes the notifier and filter that a successful OnCreate added.
void WindowImplBase::OnFinalMessage(HWND) {
  m_PaintManager.RemoveNotifier(this);
  m_PaintManager.RemoveMessageFilter(this);
}

// Notifications without a sender are ignored. Only "maxbtn" and "restorebtn" act, and they go
// through WM_SYSCOMMAND so OnSysCommand and DefWindowProc do the resizing.
void WindowImplBase::OnClick(TNotifyUI& msg) {
  if (!msg.pSender) return;
  const std::wstring& name = msg.pSender->GetName();
  if (name == L"maxbtn") {
    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    ::SendMessageW(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  // No system frame: the skin draws the whole window.
  const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  // Dropping WS_CAPTION leaves the whole frame to the skin; the clip styles keep the parent's
  // painting out of siblings and native child windows.
  SetWindowLongPtrW(m_hWnd, GWL_STYLE,
                    (style & ~static_cast<LONG_PTR>(WS_CAPTION)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  // The paint manager must be bound to the window before the builder creates controls into it.
  m_PaintManager.Init(m_hWnd);
  std::wstring error;
  const std::wstring skin = GetSkinFolder() + GetSkinFile();
  CControlUI* root = CDialogBuilder::Create(skin.c_str(), this, &m_PaintManager, &error);
  if (!root) {
    // The reported path is the resource path followed by folder and file, as the failure test
    // checks. Returning -1 from WM_CREATE makes window creation fail, so Create gives no window.
    g_skinFailure(CPaintManagerUI::GetResourcePath() + skin, error);
    handled = TRUE;
    return -1;
  }
  const SIZE size = m_PaintManager.GetInitSize();
  // The skin's size is applied only when both sides are positive. Otherwise the window keeps its
  // created size, and SWP_FRAMECHANGED alone makes the captionless style take effect.
  if (size.cx > 0 && size.cy > 0) {
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                                                              SWP_FRAMECHANGED);
  } else {
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  // Registered only after a successful build, so a failed skin never leaves this window in the
  // paint manager's lists.
  m_PaintManager.AddNotifier(this);
  m_PaintManager.AddMessageFilter(this);
  // InitWindow runs last, once controls exist and notifications can arrive.
  InitWindow();
  handled = TRUE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnNcHitTest(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Screen coordinates are signed 16-bit values, so the short casts keep negative positions: a
  // LOWORD of 0xFFF6 gives x = -10.
  POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  ScreenToClient(m_hWnd, &point);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const RECT& caption = m_PaintManager.GetCaptionRect();
  handled = TRUE;
  // The caption rect's left and right are insets from the client edges, while top and bottom are
  // absolute. With caption "0,0,0,40", a point counts when 0 <= y < 40 across the full width.
  if (point.x >= client.left + caption.left && point.x < client.right - caption.right && point.y >= caption.top &&
      point.y < caption.bottom) {
    CControlUI* control = m_PaintManager.FindControl(point);
    if (control && IsCaptionControl(*control)) return HTCAPTION;
  }
  // Everything else is client area, so no resizing borders are reported.
  return HTCLIENT;
}

LRESULT WindowImplBase::OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  // Setting handled keeps system commands away from the paint manager; DefWindowProc carries out
  // maximise, restore and the rest.
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  BOOL handled = FALSE;
  LRESULT result = 0;
  switch (uMsg) {
    case WM_CREATE:
      result = OnCreate(uMsg, wParam, lParam, handled);
      break;
    case WM_DESTROY:
      result = OnDestroy(uMsg, wParam, lParam, handled);
      break;
    case WM_NCHITTEST:
      result = OnNcHitTest(uMsg, wParam, lParam, handled);
      break;
    case WM_GETMINMAXINFO:
      result = OnGetMinMaxInfo(uMsg, wParam, lParam, handled);
      break;
    case WM_SYSCOMMAND:
      result = OnSysCommand(uMsg, wParam, lParam, handled);
      break;
    case WM_NCCALCSIZE:
      // The client area is the whole window: no system frame is drawn.
      return 0;
    // The non-client area is empty, so there is nothing to paint outside the skin.
    case WM_NCPAINT:
      return 0;
    case WM_NCACTIVATE:
      // While minimised the default handling runs. Otherwise nothing is drawn, and returning TRUE
      // for wParam 0 lets deactivation go ahead.
      return IsIconic(m_hWnd) ? DefWindowProcW(m_hWnd, uMsg, wParam, lParam) : (wParam == 0 ? TRUE : FALSE);
    default:
      result = HandleCustomMessage(uMsg, wParam, lParam, handled);
      break;
  }
  // Only unhandled messages reach the paint manager, and only those it does not take reach
  // CWindowWnd.
  if (handled) return result;
  if (m_PaintManager.MessageHandler(uMsg, wParam, lParam, result)) return result;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
