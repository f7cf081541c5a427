// A control of a dialog, bound by its id: the object subclasses the window
// (one object per window) and gets its messages first, and the owner-draw and
// notification messages its dialog receives for it are reflected to it.
#pragma once

#include <windows.h>

#include "dialogs/window.h"

namespace dlg {

class Control : public Window {
 public:
  ~Control() override;

  // Binds the object to control id of dialog and subclasses it. False when the
  // dialog has no such control or the object is bound already.
  bool Attach(HWND dialog, int id);
  int id() const { return id_; }

  // Reflected from the dialog: WM_DRAWITEM for this control; true when drawn.
  virtual bool OnDrawItem(const DRAWITEMSTRUCT& item);
  // Reflected from the dialog: a WM_COMMAND notification code; true when handled.
  virtual bool OnNotify(UINT code);

 protected:
  // The control's messages before the window class sees them; Default() passes
  // one on.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
  // Called once the window is subclassed.
  virtual void OnAttached() {}

 private:
  static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR idSubclass,
                                       DWORD_PTR refData);
  void Detach();

  int id_ = 0;
};

}  // namespace dlg
