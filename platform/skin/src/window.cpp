/*
 * Ties one Win32 window to each object. The object pointer travels as CreateWindowEx's creation
 * parameter and is stored in GWLP_USERDATA on WM_NCCREATE. WindowProc then passes every message to
 * the virtual HandleMessage up to WM_NCDESTROY, after which the object is detached and
 * OnFinalMessage runs. ShowModal runs its own message loop until the window is gone.
 */
#include "skin/ui_base.h"
#include "skin/ui_manager.h"

namespace DuiLib {

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // The class is registered once for each name; if the lookup succeeds, nothing more is needed.
  if (GetClassInfoExW(CPaintManagerUI::GetInstance(), GetWindowClassName(), &wc)) return true;
  // wc was filled in by the lookup attempt, so its fields are set again.
  wc.cbSize = sizeof wc;
  wc.style = GetClassStyle();
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = GetWindowClassName();
  // A registration made elsewhere in the meantime also counts as success.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                        HMENU menu) {
  if (!RegisterWindowClass()) return nullptr;
  // Passing this as the creation parameter is what lets WindowProc find the object.
  m_hWnd = CreateWindowExW(exStyle, GetWindowClassName(), name, style, x, y, cx, cy, parent, menu,
                           CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (!IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, show ? (takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
}

UINT CWindowWnd::ShowModal() {
  if (!IsWindow(m_hWnd)) return static_cast<UINT>(-1);
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  // Only an owner of this thread is disabled: disabling another thread's
  // window would block that thread's input while the box is up.
  const bool disableOwner = owner && IsWindowEnabled(owner) &&
                            GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId();
  ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
  if (disableOwner) EnableWindow(owner, FALSE);
  UINT result = 0;
  MSG msg{};
  HWND self = m_hWnd;
  while (IsWindow(self)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // On WM_QUIT the quit is posted again so an outer loop also ends; on an error (-1) the loop
    // simply stops.
    if (got <= 0) {
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // The code passed to Close arrives as WM_CLOSE's wParam. The owner is re-enabled before the
    // window closes, so Windows can activate the owner instead of another application.
    if (msg.message == WM_CLOSE && msg.hwnd == self) {
      result = static_cast<UINT>(msg.wParam);
      if (disableOwner) EnableWindow(owner, TRUE);
      if (owner) SetFocus(owner);
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Runs again in case the loop ended some other way; re-enabling twice is harmless.
  if (disableOwner) EnableWindow(owner, TRUE);
  if (IsWindow(self)) DestroyWindow(self);
  return result;
}

void CWindowWnd::Close(UINT code) {
  if (IsWindow(m_hWnd)) ::PostMessageW(m_hWnd, WM_CLOSE, code, 0);
}

void CWindowWnd::CenterWindow() {
  if (!IsWindow(m_hWnd)) return;
  RECT rc{};
  GetWindowRect(m_hWnd, &rc);
  RECT area{};
  HWND owner = GetWindow(m_hWnd, GW_OWNER);
  if (owner && IsWindowVisible(owner)) {
    GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  const int width = rc.right - rc.left, height = rc.bottom - rc.top;
  // Centres over a visible owner or else the work area: an area from 0 to 1920 and a width of 400
  // give x = 760.
  const int x = (area.left + area.right - width) / 2;
  const int y = (area.top + area.bottom - height) / 2;
  SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* self = nullptr;
  // WM_NCCREATE is the message that carries the creation parameters; any message before it finds
  // no object and goes to DefWindowProcW.
  if (uMsg == WM_NCCREATE) {
    self = static_cast<CWindowWnd*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->m_hWnd = hWnd;
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<CWindowWnd*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_NCDESTROY && self) {
      // HandleMessage still sees WM_NCDESTROY. The link is then cleared before OnFinalMessage, and
      // nothing touches self after that call.
      const LRESULT result = self->HandleMessage(uMsg, wParam, lParam);
      SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      self->m_hWnd = nullptr;
      self->OnFinalMessage(hWnd);
      return result;
    }
  }
  if (self) return self->HandleMessage(uMsg, wParam, lParam);
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

}  // namespace DuiLib
