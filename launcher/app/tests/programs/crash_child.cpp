// Makes the launcher's main window object (which installs the crash-dump
// filter), then raises an exception nobody handles: the filter writes
// ZrBrimwell.dmp in the current folder.
#include <windows.h>

#include "main_window.h"

int main() {
  static launcher::CEnTarvekPlatform window;
  RaiseException(0xE0000042, 0, 0, nullptr);
  return 0;
}
