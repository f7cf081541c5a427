// screenshot.exe <file.png>: saves the whole screen (used by scripts/demo).
#include <windows.h>

#include <cstdio>

#include "screenshot.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot <file.png>\n");
    return 2;
  }
  testtools::ScreenCapture capture;
  return capture.SavePng(argv[1]) ? 0 : 1;
}
