/*
 * Subclasses one dialog child control with SetWindowSubclass, passing the object as reference
 * data, and binds it to the handle so the owning dialog can find it with FromHandle. SubclassProc
 * routes every message to the virtual WindowProc, which by default passes it on through
 * DefSubclassProc. On WM_NCDESTROY the default runs first, then Detach removes the subclass and
 * unbinds.
 */
#include "dialogs/control.h"

#include <commctrl.h>

namespace dlg {
namespace {

constexpr UINT_PTR kSubclassId = 0x646C6743;  // one subclass per control object

}  // namespace

Control::~Control() { Detach(); }

bool Control::Attach(HWND dialog, int id) {
  if (hwnd_) return false;
  HWND window = GetDlgItem(dialog, id);
  // A non-null FromHandle means another object already owns this handle, so it is refused.
  if (!window || FromHandle(window)) return false;
  if (!SetWindowSubclass(window, SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) return false;
  id_ = id;
  Bind(window);
  OnAttached();
  return true;
}

void Control::Detach() {
  if (!hwnd_) return;
  RemoveWindowSubclass(hwnd_, SubclassProc, kSubclassId);
  Unbind();
}

bool Control::OnDrawItem(const DRAWITEMSTRUCT&) { return false; }
bool Control::OnNotify(UINT) { return false; }

LRESULT Control::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }

LRESULT Control::Default(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefSubclassProc(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK Control::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                       DWORD_PTR refData) {
  auto* self = reinterpret_cast<Control*>(refData);
  if (message == WM_NCDESTROY) {
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    self->Detach();
    return result;
  }
  return self->WindowProc(message, wParam, lParam);
}

}  // namespace dlg
