/*
 * Runs the launcher's two tip-box dialogs and a window-hosting control. The base class ends the
 * whole message loop on the system close command. The message dialog closes on any of its three
 * buttons. The settings dialog fills its edit field from a folder browser and, on OK, writes that
 * folder into the launcher configuration under the selected game's key. Controls are looked up by
 * name in InitWindow, and each handler does nothing for a control the skin lacks.
 */
#include "dialogs.h"

#include <shlobj.h>
#include "base/ini_file.h"
#include "launcher/launcher_env.h"

#include "game_start.h"

namespace launcher {

namespace {

constexpr size_t kFolderChars = 260;  // a folder from the browser (MAX_PATH)

// StoreFolder shows every prompt through this pointer, so a shower set by SetMessageBoxShower
// replaces all of its boxes.
MessageBoxShower g_messageBox = MessageBoxW;

// A null control never matches, so a button missing from the skin cannot react to a notification
// whose sender is also null.
bool IsSender(const DuiLib::TNotifyUI& msg, const DuiLib::CControlUI* control) {
  return control && msg.pSender == control;
}

}  // namespace

void SetMessageBoxShower(MessageBoxShower shower) { g_messageBox = shower ? shower : MessageBoxW; }

LRESULT CTipBoxBase::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  // The low four bits of a system command carry other data, so they are masked off before
  // comparing. PostQuitMessage ends the thread's message loop, not only this dialog.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    PostQuitMessage(0);
    handled = TRUE;
    return 0;
  }
  return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, handled);
}

void CMsgTipDlg::InitWindow() {
  m_closebtn = Find(L"closebtn");
  m_okbtn = Find(L"okbtn");
  m_cancelbtn = Find(L"cancelbtn");
  m_msg = Find(L"msg");
}

void CMsgTipDlg::SetMessage(const std::wstring& text) {
  if (m_msg) m_msg->SetText(text.c_str());
}

void CMsgTipDlg::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click") return;
  if (IsSender(msg, m_closebtn) || IsSender(msg, m_okbtn) || IsSender(msg, m_cancelbtn)) Close(0);
}

void CSettingDlg::InitWindow() {
  m_closebtn = Find(L"closebtn");
  m_changebtn = Find(L"changebtn");
  m_okbtn = Find(L"okbtn");
  m_cancelbtn = Find(L"cancelbtn");
  // The cast gives null when the named control is not an edit box; Browse and StoreFolder then
  // leave it alone.
  m_edit = dynamic_cast<DuiLib::CEditUI*>(Find(L"changepathedit"));
}

void CSettingDlg::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType != L"click") return;
  if (IsSender(msg, m_closebtn) || IsSender(msg, m_cancelbtn)) {
    Close(0);
  } else if (IsSender(msg, m_changebtn)) {
    Browse();
  } else if (IsSender(msg, m_okbtn)) {
    StoreFolder();
  }
}

void CSettingDlg::Browse() {
  BROWSEINFOW info{};
  info.hwndOwner = m_hWnd;
  info.lpszTitle = L"请选择游戏执行文件所在的目录";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  PIDLIST_ABSOLUTE picked = SHBrowseForFolderW(&info);
  // Cancelling the browser returns null, and the edit keeps its text.
  if (!picked) return;
  wchar_t folder[kFolderChars] = {};
  if (SHGetPathFromIDListW(picked, folder) && m_edit) m_edit->SetText(folder);
  // The caller owns the returned item list and frees it whether or not a path came from it.
  CoTaskMemFree(picked);
}

void CSettingDlg::StoreFolder() {
  if (!m_edit) return;
  const std::wstring folder = m_edit->GetEditText();
  if (folder.empty()) {
    g_messageBox(nullptr, L"选择的游戏目录不能为空！", L"提示", MB_OK);
    return;
  }
  // Only games 1, 2 and 3 have a key. Any other m_nGame, such as 0 before SetGame, writes nothing
  // and shows "failed".
  const wchar_t* key = m_nGame == 1 ? L"tarvek" : m_nGame == 2 ? L"qnby" : m_nGame == 3 ? L"mtarvek" : nullptr;
  const bool written =
      key && base::WriteIniValue(launcher::ProgramFolder(), LauncherConfigPath(), L"path", key, folder.c_str());
  g_messageBox(nullptr, written ? L"success" : L"failed", L"提示", MB_OK);
}

// Each position or visibility change re-syncs the hosted window after the base control has updated
// its own state.
void CWndUI::Follow() { DuiLib::FollowControl(m_hWnd, *this); }

void CWndUI::SetPos(RECT rc) {
  CControlUI::SetPos(rc);
  Follow();
}

void CWndUI::SetVisible(bool visible) {
  CControlUI::SetVisible(visible);
  Follow();
}

void CWndUI::SetInternVisible(bool visible) {
  CControlUI::SetInternVisible(visible);
  Follow();
}

}  // namespace launcher
