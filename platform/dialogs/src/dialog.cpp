/*
 * Creates a dialog from a template resource with CreateDialogParamW and passes the object as the
 * init parameter. DialogProc binds the object on WM_INITDIALOG and finds it again with FromHandle
 * for later messages. DoModal runs its own loop until EndDialog clears modal_. In that loop,
 * PreTranslateChain sees each message before IsDialogMessageW does. Dispatch offers owner-draw and
 * command notifications to the bound Control before OnCommand.
 */
#include "dialogs/dialog.h"

namespace dlg {

Dialog::Dialog(int templateId, HWND parent, HMODULE module)
    : module_(module ? module : GetModuleHandleW(nullptr)), templateId_(templateId), parent_(parent) {}

Dialog::~Dialog() {
  if (hwnd_) DestroyWindow(hwnd_);
}

INT_PTR Dialog::DoModal() {
  if (!CreateDialogParamW(module_, MAKEINTRESOURCEW(templateId_), parent_, DialogProc, reinterpret_cast<LPARAM>(this)))
    return -1;
  // Only a parent of this thread is disabled: disabling another thread's
  // window would block that thread's own input for the box's lifetime.
  const bool disableParent = parent_ && IsWindowEnabled(parent_) &&
                             GetWindowThreadProcessId(parent_, nullptr) == GetCurrentThreadId();
  if (disableParent) EnableWindow(parent_, FALSE);
  modal_ = true;
  // A dialog that closes without EndDialog reports IDCANCEL.
  result_ = IDCANCEL;
  ShowWindow(hwnd_, SW_SHOW);
  MSG message;
  while (modal_) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got <= 0) {
      // A result of 0 means WM_QUIT was taken. It is posted again so the enclosing loop also ends,
      // and -1 means GetMessageW failed.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      result_ = IDCANCEL;
      break;
    }
    if (PreTranslateChain(message)) continue;
    // hwnd_ may already be null here, since WM_NCDESTROY unbinds the dialog while the loop still
    // runs.
    if (hwnd_ && IsDialogMessageW(hwnd_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  modal_ = false;
  if (disableParent) EnableWindow(parent_, TRUE);
  if (hwnd_) DestroyWindow(hwnd_);
  return result_;
}

bool Dialog::CreateAndShow() {
  if (!CreateDialogParamW(module_, MAKEINTRESOURCEW(templateId_), parent_, DialogProc, reinterpret_cast<LPARAM>(this)))
    return false;
  ShowWindow(hwnd_, SW_SHOW);
  return true;
}

void Dialog::EndDialog(INT_PTR result) {
  result_ = result;
  if (modal_) {
    modal_ = false;
    PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the loop when called from a nested handler
  } else if (hwnd_) {
    DestroyWindow(hwnd_);
  }
}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

bool Dialog::OnCommand(WORD id, WORD, HWND) {
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    self->Bind(window);
  } else {
    self = static_cast<Dialog*>(FromHandle(window));
  }
  // Messages that arrive before WM_INITDIALOG have no bound object, and FALSE leaves them to
  // default handling.
  if (!self) return FALSE;
  if (message == WM_NCDESTROY) {
    self->Unbind();
    return FALSE;
  }
  return self->Dispatch(message, wParam, lParam);
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (message == WM_INITDIALOG) return OnInitDialog();
  if (OnMessage(message, wParam, lParam, result)) {
    // A dialog procedure returns its message result through DWLP_MSGRESULT, and TRUE only marks
    // the message as handled.
    SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
    return TRUE;
  }
  switch (message) {
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      auto* control = dynamic_cast<Control*>(FromHandle(item->hwndItem));
      return control && control->OnDrawItem(*item);
    }
    case WM_COMMAND: {
      HWND source = reinterpret_cast<HWND>(lParam);
      auto* control = source ? dynamic_cast<Control*>(FromHandle(source)) : nullptr;
      // A control's OnNotify can take the command first. Menu and accelerator commands carry no
      // source handle, so they go straight to OnCommand.
      if (control && control->OnNotify(HIWORD(wParam))) return TRUE;
      return OnCommand(LOWORD(wParam), HIWORD(wParam), source);
    }
    default:
      return FALSE;
  }
}

}  // namespace dlg
