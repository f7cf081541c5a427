// Makes the launcher's main window object (which installs the crash-dump
// filter), then faults: the filter writes ZrBrimwell.dmp in the current folder.
#include <windows.h>

#include "main_window.h"

int main() {
  static launcher::CEnTarvekPlatform window;
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}
