// Test build of play only: a static whose destructor writes
// "destructor.marker" into the current folder, so a test sees whether the
// process ended through the normal exit (static destructors) or not.
#include <windows.h>

namespace {

struct DestructorMarker {
  ~DestructorMarker() {
    HANDLE file = CreateFileW(L"destructor.marker", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};
DestructorMarker g_marker;

}  // namespace
