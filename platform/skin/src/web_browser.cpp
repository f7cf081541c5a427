/*
 * Hosts an ActiveX control in a child window of the ATL host class from atl.dll; the control is
 * named by the window text given at creation. The window is created in DoInit and kept over the
 * control's rectangle in the same way as an edit box. The ATL functions are looked up at run time,
 * so if they are missing DoInit creates no window and the control only paints its background.
 * GetControl asks the host for an interface of its control.
 */
#include "skin/ui_web_browser.h"

#include "skin/ui_manager.h"

namespace DuiLib {

namespace {

using AtlAxWinInitFn = BOOL(WINAPI*)();
using AtlAxGetControlFn = HRESULT(WINAPI*)(HWND, IUnknown**);

// atl.dll, loaded once for the process and never unloaded (its window class
// lives as long as the hosts).
HMODULE AtlModule() {
  static HMODULE atl = LoadLibraryW(L"atl.dll");
  return atl;
}

// nullptr when the DLL or the export is missing.
template <typename Fn>
Fn AtlFunction(const char* name) {
  HMODULE atl = AtlModule();
  return atl ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(atl, name))) : nullptr;
}

}  // namespace

CWebBrowserUI::~CWebBrowserUI() {
  if (m_hHost && IsWindow(m_hHost)) DestroyWindow(m_hHost);
}

void CWebBrowserUI::DoInit() {
  if (m_hHost || !m_pManager || !m_pManager->GetPaintWindow()) return;
  auto init = AtlFunction<AtlAxWinInitFn>("AtlAxWinInit");
  // AtlAxWinInit must succeed before the host window class can be used.
  if (!init || !init()) return;
  m_hHost = CreateWindowExW(0, L"AtlAxWin", L"Shell.Explorer.2", WS_CHILD | WS_CLIPSIBLINGS, m_rcItem.left,
                            m_rcItem.top, m_rcItem.right - m_rcItem.left, m_rcItem.bottom - m_rcItem.top,
                            m_pManager->GetPaintWindow(), nullptr, CPaintManagerUI::GetInstance(), nullptr);
  FollowPlace();
}

// *out is cleared first so it is null on any failure; the host's IUnknown is released after
// QueryInterface, which adds its own reference.
HRESULT CWebBrowserUI::GetControl(REFIID iid, void** out) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto get = AtlFunction<AtlAxGetControlFn>("AtlAxGetControl");
  if (!m_hHost || !get) return E_FAIL;
  IUnknown* unknown = nullptr;
  HRESULT hr = get(m_hHost, &unknown);
  if (FAILED(hr) || !unknown) return FAILED(hr) ? hr : E_FAIL;
  hr = unknown->QueryInterface(iid, out);
  unknown->Release();
  return hr;
}

void CWebBrowserUI::FollowPlace() { FollowControl(m_hHost, *this); }

void CWebBrowserUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  FollowPlace();
}

void CWebBrowserUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  FollowPlace();
}

void CWebBrowserUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  FollowPlace();
}

}  // namespace DuiLib
