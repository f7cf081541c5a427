// Process-level services of play: the crash dump and enabling a privilege.
#pragma once

#include <windows.h>

// The unhandled-exception filter: writes a normal minidump "play.dmp" into the
// current folder and returns EXCEPTION_EXECUTE_HANDLER (the process ends).
LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception);
void InstallCrashDumpFilter();

// Enables one privilege in the own process token: 0 on success, 1 on failure
// (with "OpenProcessToken error.", "LookupPrivilege error!" or
// "AdjustTokenPrivileges error!" on standard output).
int EnablePrivilege(const wchar_t* name);
