// A dialog from a template: modal with its own message loop (DoModal) or
// modeless (CreateAndShow). Its controls are bound by id in OnInitDialog; their
// WM_DRAWITEM and WM_COMMAND notifications are reflected to their objects.
#pragma once

#include <windows.h>

#include "dialogs/control.h"
#include "dialogs/window.h"

namespace dlg {

class Dialog : public Window {
 public:
  // templateId: the dialog template in module (null: the program itself).
  Dialog(int templateId, HWND parent, HMODULE module = nullptr);
  ~Dialog() override;

  // Creates the dialog, disables the parent when it belongs to this thread and
  // runs a message loop until EndDialog; then destroys the window. The result
  // given to EndDialog, or -1 when the window cannot be created. A WM_QUIT met
  // on the way is posted again and ends the loop with IDCANCEL.
  INT_PTR DoModal();
  // Creates the dialog without a loop of its own and shows it. False on failure.
  bool CreateAndShow();
  // Ends a modal run with result (on the dialog's thread); a modeless dialog
  // is destroyed.
  void EndDialog(INT_PTR result);
  bool InModalLoop() const { return modal_; }

  HWND parent() const { return parent_; }
  void SetParentWindow(HWND parent) { parent_ = parent; }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

 protected:
  // WM_INITDIALOG: bind the controls here. The return value is the dialog's.
  virtual BOOL OnInitDialog() { return TRUE; }
  // Every message first; true when handled, with result the message's result.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // A command not reflected to a control: IDOK and IDCANCEL end the dialog.
  virtual bool OnCommand(WORD id, WORD code, HWND control);
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }

  HMODULE module_;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  int templateId_;
  HWND parent_;
  bool modal_ = false;
  INT_PTR result_ = IDCANCEL;
};

}  // namespace dlg
