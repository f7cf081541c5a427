/*
 * Starts a program under a primary copy of this process's token, in the given working folder. It
 * neither waits for the program nor keeps its handles.
 */
#include "base/process_start.h"

#include <windows.h>

#include "base/handles.h"

namespace base {

bool StartProcessUnderOwnToken(const std::wstring& application, std::wstring commandLine, const std::wstring& folder) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), MAXIMUM_ALLOWED, &raw)) return false;
  OwnedHandle own(raw);
  HANDLE primaryRaw = nullptr;
  // CreateProcessAsUserW takes only a primary token, so the process token is duplicated as one.
  if (!DuplicateTokenEx(own.get(), MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &primaryRaw)) {
    return false;
  }
  OwnedHandle primary(primaryRaw);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // commandLine is taken by value because the call may change the buffer it is given.
  if (!CreateProcessAsUserW(primary.get(), application.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &process)) {
    return false;
  }
  // The caller learns only whether the start succeeded.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace base
