// The paint manager: one per skinned window. It owns the window's control
// tree, finds controls by name and by point, paints double-buffered, turns
// mouse input into notifications, and (process-wide) knows the instance and
// resource folders, the images loaded once, and runs the message loop.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "skin/ui_base.h"
#include "skin/ui_controls.h"

namespace Gdiplus {
class Image;
}

namespace DuiLib {

class CPaintManagerUI {
 public:
  CPaintManagerUI() = default;
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Process-wide. The instance folder is the module's folder with a trailing
  // backslash; SetResourcePath adds a trailing backslash when missing.
  static void SetInstance(HINSTANCE instance);
  static HINSTANCE GetInstance();
  static std::wstring GetInstancePath();
  static void SetResourcePath(const wchar_t* path);
  static const std::wstring& GetResourcePath();
  // A PNG of the resource folder, loaded once through GDI+ (null when it
  // cannot be loaded). Main thread only.
  static Gdiplus::Image* GetImage(const std::wstring& name);
  // Runs the thread's message loop until WM_QUIT.
  static void MessageLoop();
  // Frees the images and ends GDI+.
  static void Term();

  void Init(HWND window);
  HWND GetPaintWindow() const { return m_hWnd; }
  // Takes ownership of the tree and registers its names.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return m_root.get(); }
  CControlUI* FindControl(const wchar_t* name) const;
  CControlUI* FindControl(POINT point) const;
  void NameChanged(CControlUI* control);

  // The skin's caption band: left and right are insets from the client's
  // edges, top and bottom rows.
  const RECT& GetCaptionRect() const { return m_rcCaption; }
  void SetCaptionRect(const RECT& rc) { m_rcCaption = rc; }
  SIZE GetInitSize() const { return m_szInit; }
  void SetInitSize(int cx, int cy) { m_szInit = {cx, cy}; }
  DWORD GetDefaultBkColor() const { return m_dwBkColor; }

  void AddNotifier(INotifyUI* notifier);
  void RemoveNotifier(INotifyUI* notifier);
  void AddMessageFilter(IMessageFilterUI* filter);
  void RemoveMessageFilter(IMessageFilterUI* filter);
  // Delivers a notification to every notifier at once (on this thread).
  void SendNotify(CControlUI* sender, const wchar_t* type, WPARAM wParam = 0, LPARAM lParam = 0);

  // Paint and mouse handling; true when the message was handled.
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void Invalidate(const RECT& rc);

 private:
  void Paint();
  void RegisterNames(CControlUI* control);

  HWND m_hWnd = nullptr;
  std::unique_ptr<CControlUI> m_root;
  std::map<std::wstring, CControlUI*> m_names;
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_filters;
  CControlUI* m_pPressed = nullptr;
  RECT m_rcCaption{};
  SIZE m_szInit{};
  DWORD m_dwBkColor = 0xFFFFFFFF;
  friend class CDialogBuilder;
};

}  // namespace DuiLib
