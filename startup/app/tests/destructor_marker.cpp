// Test build of play only: leaves marker files in the current folder, so a
// test sees how the process ended:
// - "destructor.marker" from a static's destructor: the normal exit (static
//   destructors) ran;
// - "control_dialog.marker" from the control dialog's destructor: the
//   workers' IPlayUi was destroyed while the process still ran.
#include <windows.h>

#include "control_dialog.h"

namespace {

void LeaveMarker(const wchar_t* name) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void MarkControlDialogDestroyed() { LeaveMarker(L"control_dialog.marker"); }

struct DestructorMarker {
  DestructorMarker() { ControlDialogDestroyedHook = &MarkControlDialogDestroyed; }
  ~DestructorMarker() { LeaveMarker(L"destructor.marker"); }
};
DestructorMarker g_marker;

}  // namespace
