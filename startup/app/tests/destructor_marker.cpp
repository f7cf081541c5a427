// Test build of play only: leaves marker files in the current folder, so a
// test sees how the process ended:
// - "destructor.marker" from a static's destructor: the normal exit (static
//   destructors) ran;
// - "control_dialog.marker" from the control dialog's destructor: the
//   workers' IPlayUi was destroyed while the process still ran;
// - at the orderly end, "socket_library_ended.marker" when the download
//   library's socket start was undone, else "socket_library_running.marker".
#include <windows.h>

#include "control_dialog.h"
#include "download/socket_library.h"
#include "play_app.h"

namespace {

void LeaveMarker(const wchar_t* name) {
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void MarkControlDialogDestroyed() { LeaveMarker(L"control_dialog.marker"); }

// After the clean-up the library reports itself down; without it, it runs.
void MarkSocketLibraryState() {
  LeaveMarker(down::DownLibInitialised() ? L"socket_library_running.marker" : L"socket_library_ended.marker");
}

struct DestructorMarker {
  DestructorMarker() {
    ControlDialogDestroyedHook = &MarkControlDialogDestroyed;
    OrderlyEndHook = &MarkSocketLibraryState;
  }
  ~DestructorMarker() { LeaveMarker(L"destructor.marker"); }
};
DestructorMarker g_marker;

}  // namespace
