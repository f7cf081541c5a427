// screenshot.exe <file.png> [<rrggbb> <pixels> <timeout ms>]: saves the whole
// screen (used by scripts/demo). With a colour, it first waits until at least
// that many pixels of the screen have that colour, looking every 100 ms; after
// the time-out it saves the screen as it is and exits with 3.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "screenshot.h"

namespace {

constexpr DWORD kLookPeriodMs = 100;
constexpr int kNoCondition = 2, kWithCondition = 5;

struct Condition {
  COLORREF colour = 0;
  size_t pixels = 0;
  DWORD timeoutMs = 0;
};

// The numbers after the file name; false when one is not a whole number.
bool ParseCondition(wchar_t** argv, Condition* condition) {
  wchar_t* end = nullptr;
  const unsigned long rgb = std::wcstoul(argv[0], &end, 16);
  if (*end || std::wcslen(argv[0]) != 6) return false;
  condition->colour = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  condition->pixels = std::wcstoul(argv[1], &end, 10);
  if (*end) return false;
  condition->timeoutMs = std::wcstoul(argv[2], &end, 10);
  return !*end;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Condition condition;
  if ((argc != kNoCondition && argc != kWithCondition) ||
      (argc == kWithCondition && !ParseCondition(argv + 2, &condition))) {
    std::fprintf(stderr, "usage: screenshot <file.png> [<rrggbb> <pixels> <timeout ms>]\n");
    return 2;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    const testtools::ScreenCapture capture;
    const bool met = argc == kNoCondition || capture.Count(condition.colour) >= condition.pixels;
    if (met || GetTickCount() - start >= condition.timeoutMs) {
      if (!capture.SavePng(argv[1])) return 1;
      return met ? 0 : 3;
    }
    Sleep(kLookPeriodMs);
  }
}
