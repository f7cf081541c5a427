#include "crash_dump.h"

#include <atomic>

#include "base/crash_dump.h"

namespace resdown {

namespace {
std::atomic<bool> g_installed{false};
LPTOP_LEVEL_EXCEPTION_FILTER g_replaced = nullptr;  // written once, by the first install
}  // namespace

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception) {
  base::WriteProcessDump(L"osprel.dmp", exception);
  return EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashFilter() {
  LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(WriteCrashDump);
  if (!g_installed.exchange(true)) g_replaced = previous;
}

void RestoreCrashFilter() {
  if (!g_installed.exchange(false)) return;
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(g_replaced);
  // Someone installed a filter after ours: theirs stays.
  if (current != WriteCrashDump) SetUnhandledExceptionFilter(current);
}

}  // namespace resdown
