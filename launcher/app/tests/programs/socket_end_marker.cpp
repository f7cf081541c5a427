// Test build of vantora only: a static whose destructor (run by the normal
// exit after WinMain returned) leaves a marker file in the current folder,
// the launcher's own: "socket_library_ended.marker" when the orderly end
// undid the download library's start of the socket library, else
// "socket_library_running.marker".
#include <windows.h>

#include "download/socket_library.h"

namespace {

struct SocketEndMarker {
  ~SocketEndMarker() {
    // After the clean-up the library reports itself down; without it, it runs.
    const wchar_t* name =
        down::DownLibInitialised() ? L"socket_library_running.marker" : L"socket_library_ended.marker";
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};
SocketEndMarker g_marker;

}  // namespace
