// desktop_holder.exe: keeps wine's desktop open for a whole test run; the test
// script starts it before ctest and ends it after.
//
// Wine ends its desktop process (explorer.exe /desktop) about two seconds after
// the last program using the desktop exits, and the next window or message box
// starts it again. Tests that show windows come and go all through a run, so the
// desktop is restarted over and over; on a loaded machine (the emulated VM runs
// the 32-bit suite four times slower) one such start can outlast wine's own wait
// for it, and that test's window is never made. Holding the desktop keeps one
// desktop process for the whole run.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Connects this process to the desktop (and starts wine's desktop process).
  if (!GetDesktopWindow()) return 1;
  Sleep(INFINITE);
  return 0;
}
