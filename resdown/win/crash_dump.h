// The library's unhandled-exception filter: writes "osprel.dmp" (a normal
// minidump) into the current folder and ends the process without the system's
// error report. Installed for the whole process by Init; put back by the
// library's unload when it is still the installed one, so that a later crash
// never jumps into unmapped code.
#pragma once

#include <windows.h>

namespace resdown {

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception);
// Installs WriteCrashDump, keeping the filter it replaced (once per load).
void InstallCrashFilter();
// At unload: puts the replaced filter back when WriteCrashDump is installed.
void RestoreCrashFilter();

}  // namespace resdown
