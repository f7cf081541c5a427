// A skinned window without a system frame: the skin file is built into the
// paint manager on WM_CREATE, mouse input becomes notifications, dragging the
// caption band moves the window.
#pragma once

#include "skin/ui_base.h"
#include "skin/ui_builder.h"
#include "skin/ui_manager.h"
#include "skin/ui_notify_pump.h"

namespace DuiLib {

// What happens when a skin cannot be built (by default a message box naming
// the file, then the process ends with exit code 2). Tests replace it.
using SkinFailureHandler = void (*)(const std::wstring& skinFile, const std::wstring& error);
void SetSkinFailureHandler(SkinFailureHandler handler);
constexpr int kSkinFailureExitCode = 2;

// Whether a press on control drags the window (in the caption band): true but
// for buttons, options and text controls, compared by kind name.
bool IsCaptionControl(const CControlUI& control);

class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback,
                       public IQueryControlText {
 public:
  WindowImplBase();
  ~WindowImplBase() override = default;

  CPaintManagerUI& PaintManager() { return m_PaintManager; }
  // The kit's handling: the pump's maps (the base maps "click" to OnClick).
  void Notify(TNotifyUI& msg) override;
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& handled) override;
  CControlUI* CreateControl(const wchar_t* className) override;
  const wchar_t* QueryControlText(const wchar_t* text, const wchar_t* type) override;

 protected:
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  void OnFinalMessage(HWND hWnd) override;
  virtual std::wstring GetSkinFolder() { return L""; }
  virtual std::wstring GetSkinFile() = 0;
  virtual void InitWindow() {}
  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  // Default clicks: "maxbtn" maximises, "restorebtn" restores.
  virtual void OnClick(TNotifyUI& msg);

  CPaintManagerUI m_PaintManager;
};

}  // namespace DuiLib
