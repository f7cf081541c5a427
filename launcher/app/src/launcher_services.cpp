/*
 * Keeps three start counters as text values under [INFO] in ini\GetPlatformInfo.dat of the
 * instance folder, and adds ANSI code page conversion, a crash-dump filter and a routine that
 * enables SeDebugPrivilege. ReadCounters returns the raw texts, and BumpCounters parses each text
 * again before writing it back one greater. So a caller passes "==" in place of a text to leave
 * that key untouched.
 */
#include "launcher_services.h"

#include <cstdio>
#include <cwchar>
#include <limits>
#include <vector>

#include "base/crash_dump.h"
#include "base/handles.h"
#include "base/ini_file.h"
#include "base/text.h"
#include "launcher/launcher_env.h"

namespace launcher {

// Bump compares by value, so any text equal to "==" skips its key, not only this array.
const wchar_t kLeaveCounter[] = L"==";

namespace {

const wchar_t kCounterSection[] = L"INFO";
// Entries 0, 1 and 2 match the start, tarvek and qnby parameters of ReadCounters and BumpCounters.
const wchar_t* const kCounterKeys[3] = {L"StartCount", L"TarvekCount", L"QnbyCount"};

std::wstring ReadCounter(const wchar_t* key) {
  // The zero-filled buffer keeps the result terminated: a longer value comes back cut to
  // kCounterTextChars - 1 characters, and a missing key or file yields the empty default.
  std::vector<wchar_t> text(kCounterTextChars, L'\0');
  GetPrivateProfileStringW(kCounterSection, key, L"", text.data(), static_cast<DWORD>(text.size()),
                           CounterFilePath().c_str());
  return text.data();
}

void Bump(const wchar_t* key, const std::wstring& text) {
  if (text == kLeaveCounter) return;
  // 0 without leading digits; a number past the largest reads as the largest.
  const long value = std::wcstol(text.c_str(), nullptr, 10);
  // The counter stops at the largest number rather than turning negative.
  const long bumped = value == std::numeric_limits<long>::max() ? value : value + 1;
  // Example: text "41" is written back as "42"; text "" or "abc" parses as 0 and is written as
  // "1". Thirty-two characters hold any long in decimal with its sign.
  wchar_t next[32] = {};
  std::swprintf(next, sizeof next / sizeof next[0], L"%ld", bumped);
  base::WriteIniValue(ProgramFolder(), CounterFilePath(), kCounterSection, key, next);
}

}  // namespace

std::wstring CounterFilePath() { return InstanceFolder() + L"ini\\GetPlatformInfo.dat"; }

bool ReadCounters(std::wstring* start, std::wstring* tarvek, std::wstring* qnby) {
  *start = ReadCounter(kCounterKeys[0]);
  *tarvek = ReadCounter(kCounterKeys[1]);
  *qnby = ReadCounter(kCounterKeys[2]);
  // A failed read gives empty texts, never false.
  return true;
}

void BumpCounters(const std::wstring& start, const std::wstring& tarvek, const std::wstring& qnby) {
  Bump(kCounterKeys[0], start);
  Bump(kCounterKeys[1], tarvek);
  Bump(kCounterKeys[2], qnby);
}

std::wstring AnsiToWide(const std::string& text) { return base::NarrowToWide(text, CP_ACP); }
std::string WideToAnsi(const std::wstring& text) { return base::WideToNarrow(text, CP_ACP); }

LONG WINAPI WriteCrashDump(EXCEPTION_POINTERS* exception) {
  // The dump name is relative, so the file goes to the current folder, which WinMain sets to the
  // program folder before any window exists.
  base::WriteProcessDump(L"ZrBrimwell.dmp", exception);
  return EXCEPTION_EXECUTE_HANDLER;
}

int EnableDebugPrivilege() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) {
    std::fputs("OpenProcessToken error.\n", stdout);
    return 1;
  }
  base::OwnedHandle token(raw);
  LUID id{};
  if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &id)) {
    std::fputs("LookupPrivilege error!\n", stdout);
    return 1;
  }
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid = id;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr)) {
    std::fputs("AdjustTokenPrivileges error!\n", stdout);
    return 1;
  }
  return 0;  // also when the privilege was not assigned (ERROR_NOT_ALL_ASSIGNED)
}

}  // namespace launcher
