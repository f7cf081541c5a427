// The window kit's small interfaces: notifications, message filters, the
// builder's callback, and the window wrapper CWindowWnd (class registration,
// creation, centring, modal loop).
#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {

class CControlUI;

// A notification from a control: sType is "click", "dbclick" or
// "selectchanged"; sVirtualWnd the virtual window the sender belongs to.
struct TNotifyUI {
  std::wstring sType;
  std::wstring sVirtualWnd;
  CControlUI* pSender = nullptr;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

class INotifyUI {
 public:
  virtual void Notify(TNotifyUI& msg) = 0;

 protected:
  ~INotifyUI() = default;
};

// Sees a window's messages before the kit; handled = true stops them.
class IMessageFilterUI {
 public:
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;

 protected:
  ~IMessageFilterUI() = default;
};

// Makes controls for skin elements the kit does not know (null: skipped).
class IDialogBuilderCallback {
 public:
  virtual CControlUI* CreateControl(const wchar_t* className) = 0;

 protected:
  ~IDialogBuilderCallback() = default;
};

// Lets a window replace a skin text before it is shown (the kit's default:
// the text as written).
class IQueryControlText {
 public:
  virtual const wchar_t* QueryControlText(const wchar_t* text, const wchar_t* type) = 0;

 protected:
  ~IQueryControlText() = default;
};

// A window whose messages go to HandleMessage. The object outlives its
// window; OnFinalMessage runs after WM_NCDESTROY.
class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  HWND Create(HWND parent, const wchar_t* name, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
              HMENU menu = nullptr);
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Disables the owner (when it is this thread's), runs a loop until the
  // window closes and returns the code given to Close. A WM_QUIT met on the
  // way ends the loop and is posted again for the outer loop.
  UINT ShowModal();
  // Asks the window to close; ShowModal then returns code.
  void Close(UINT code = IDOK);
  // Centres on the owner's rectangle, or on the work area without one.
  void CenterWindow();
  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

 protected:
  virtual const wchar_t* GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  virtual void OnFinalMessage(HWND hWnd);

  HWND m_hWnd = nullptr;

 private:
  bool RegisterWindowClass();
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

}  // namespace DuiLib
