// Small services of the launcher: the start counters in
// ini\GetPlatformInfo.dat, 8-bit/UTF-16 conversion in the ANSI code page, the
// crash-dump filter and the debug privilege.
#pragma once

#include <windows.h>

#include <string>

namespace launcher {

constexpr size_t kCounterTextChars = 1024;  // one counter value read from the file
extern const wchar_t kLeaveCounter[];       // "==": BumpCounters leaves that key alone

// The three counter texts as the file holds them (empty when missing).
// Always true.
bool ReadCounters(std::wstring* start, std::wstring* tarvek, std::wstring* qnby);
// For each text but "==": its leading decimal integer (0 without one) plus
// one is written to its key; a counter at 2147483647 (or a text past it)
// stays there.
void BumpCounters(const std::wstring& start, const std::wstring& tarvek, const std::wstring& qnby);
// The counter file's path (under the instance folder).
std::wstring CounterFilePath();

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);

// The unhandled-exception filter: writes ZrBrimwell.dmp in the current folder
// and returns 1 (the process ends without the system's box).
LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception);

// Enables SeDebugPrivilege on the own token: 0 enabled, 1 failed (with a
// line on the standard output naming the failed step).
int EnableDebugPrivilege();

}  // namespace launcher
