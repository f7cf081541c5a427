// A small program around play's process services, for the tests that need a
// process of their own:
//   play_child crash <code>        installs the crash-dump filter and raises <code> (hex)
//   play_child privilege <name>    EnablePrivilege(name); its result is the exit code
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "startup/play_process.h"

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"crash") == 0) {
    InstallCrashDumpFilter();
    RaiseException(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 16)), 0, 0, nullptr);
    return 2;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"privilege") == 0) return EnablePrivilege(argv[2]);
  return 3;
}
