// The message box and settings window over the main window (both from
// tipbox.xml, shown modally), and CWndUI, a control hosting a child window.
#pragma once

#include <windows.h>

#include <string>

#include "skin/duilib.h"

namespace launcher {

// How the settings window shows its system message boxes (tests record
// instead: a message box would stop them).
using MessageBoxShower = int(WINAPI*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
void SetMessageBoxShower(MessageBoxShower shower);  // null: MessageBoxW

// Both dialogs end the launcher on the system close command (Alt+F4).
class CTipBoxBase : public DuiLib::WindowImplBase {
 protected:
  const wchar_t* GetWindowClassName() const override { return L"HV GMAE CENTER"; }
  std::wstring GetSkinFile() override { return L"tipbox.xml"; }
  LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }
};

class CMsgTipDlg : public CTipBoxBase {
 public:
  void SetMessage(const std::wstring& text);
  void Notify(DuiLib::TNotifyUI& msg) override;

 protected:
  void InitWindow() override;

 private:
  DuiLib::CControlUI *m_closebtn = nullptr, *m_okbtn = nullptr, *m_cancelbtn = nullptr, *m_msg = nullptr;
};

class CSettingDlg : public CTipBoxBase {
 public:
  void SetGame(int game) { m_nGame = game; }
  void Notify(DuiLib::TNotifyUI& msg) override;
  // The OK button: writes [path] of the selected game. Tells the user
  // "success" only when the write succeeded.
  void StoreFolder();

 protected:
  void InitWindow() override;

 private:
  void Browse();
  DuiLib::CControlUI *m_closebtn = nullptr, *m_changebtn = nullptr, *m_okbtn = nullptr, *m_cancelbtn = nullptr;
  DuiLib::CEditUI* m_edit = nullptr;
  int m_nGame = 0;
};

// A control whose hosted window follows its place and visibility.
class CWndUI : public DuiLib::CControlUI {
 public:
  ~CWndUI() override = default;
  const wchar_t* GetClass() const override { return L"Wnd"; }
  void SetPos(RECT rc) override;
  void SetVisible(bool visible = true) override;
  void SetInternVisible(bool visible = true) override;
  void Attach(HWND hosted) { m_hWnd = hosted; }

 private:
  void Follow();
  HWND m_hWnd = nullptr;
};

}  // namespace launcher
