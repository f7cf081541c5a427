/*
 * Process-wide helpers: an unhandled-exception filter that writes play.dmp, and turning on one
 * named privilege in the process token. EnablePrivilege prints each failure to standard output and
 * returns 0 on success, 1 on failure.
 */
#include "startup/play_process.h"

#include <cstdio>

#include "base/crash_dump.h"
#include "base/handles.h"

namespace {

void PrintLine(const char* text) {
  std::fputs(text, stdout);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception) {
  base::WriteProcessDump(L"play.dmp", exception);
  // EXCEPTION_EXECUTE_HANDLER lets the process end after the dump without the system's default
  // error handling.
  return EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashDumpFilter() { SetUnhandledExceptionFilter(&WriteCrashDump); }

int EnablePrivilege(const wchar_t* name) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) {
    PrintLine("OpenProcessToken error.");
    return 1;
  }
  // From here the token handle is closed on every return.
  base::OwnedHandle token(raw);
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // A null name fails the same way as a name that cannot be looked up.
  if (!name || !LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
    PrintLine("LookupPrivilege error!");
    return 1;
  }
  // AdjustTokenPrivileges can succeed without granting the privilege, setting
  // ERROR_NOT_ALL_ASSIGNED, so the last error is checked as well.
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr) ||
      GetLastError() != ERROR_SUCCESS) {
    PrintLine("AdjustTokenPrivileges error!");
    return 1;
  }
  return 0;
}
