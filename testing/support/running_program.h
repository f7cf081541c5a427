// A program started by a test (the program under test or a double), ended
// when the scope ends; waits on its windows and the screen, and answers its
// message boxes (the box clicker).
#pragma once

#include <windows.h>

#include <string>

#include "screenshot.h"
#include "time_factor.h"

namespace testsupport {

constexpr DWORD kProgramWaitMs = 60000;

class RunningProgram {
 public:
  // Started in currentFolder, or in the test's own current folder when empty.
  RunningProgram(const std::wstring& exe, std::wstring commandLine, const std::wstring& currentFolder = L"") {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                              currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup, &info_) != 0;
  }
  ~RunningProgram() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE handle() const { return info_.hProcess; }
  // The exit code, or STILL_ACTIVE after timeoutMs (times the suite's time factor).
  DWORD WaitExit(DWORD timeoutMs) {
    WaitForSingleObject(info_.hProcess, testtime::Scaled(timeoutMs));
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }
  // A visible top-level window of the process holding a visible control id
  // (and, when id2 is not 0, that one too); null after timeoutMs.
  HWND WaitWindowWith(int id, int id2 = 0, DWORD timeoutMs = kProgramWaitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
      Search search{info_.dwProcessId, id, id2, nullptr};
      EnumWindows(&Match, reinterpret_cast<LPARAM>(&search));
      if (search.found || GetTickCount() - start > testtime::Scaled(timeoutMs) || WaitForSingleObject(info_.hProcess, 0) == 0)
        return search.found;
      Sleep(50);
    }
  }
  // A visible top-level window of the process whose text is caption (a
  // message box) or, with a class name, of that class; null after timeoutMs.
  HWND WaitWindowNamed(const wchar_t* caption, const wchar_t* className = nullptr,
                       DWORD timeoutMs = kProgramWaitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
      NameSearch search{info_.dwProcessId, caption, className, nullptr};
      EnumWindows(&MatchName, reinterpret_cast<LPARAM>(&search));
      if (search.found || GetTickCount() - start > testtime::Scaled(timeoutMs) || WaitForSingleObject(info_.hProcess, 0) == 0)
        return search.found;
      Sleep(50);
    }
  }
  // The box clicker: answers the process's box named caption with button
  // (IDOK or IDCANCEL). False when no such box showed within timeoutMs.
  bool AnswerBox(const wchar_t* caption, int button, DWORD timeoutMs = kProgramWaitMs) {
    HWND box = WaitWindowNamed(caption, nullptr, timeoutMs);
    if (!box) return false;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return true;
  }
  // Whether looks(capture) holds for a capture of the screen taken while the
  // program runs, looked at every 50 ms up to timeoutMs.
  template <typename Looks>
  bool WaitScreen(Looks looks, DWORD timeoutMs = kProgramWaitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
      const testtools::ScreenCapture capture;
      if (looks(capture)) return true;
      if (GetTickCount() - start > testtime::Scaled(timeoutMs) || WaitForSingleObject(info_.hProcess, 0) == 0) return false;
      Sleep(50);
    }
  }

 private:
  struct Search {
    DWORD pid;
    int id, id2;
    HWND found;
  };
  static BOOL CALLBACK Match(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
    HWND control = GetDlgItem(window, search->id);
    if (!control || !IsWindowVisible(control)) return TRUE;
    if (search->id2) {
      HWND second = GetDlgItem(window, search->id2);
      if (!second || !IsWindowVisible(second)) return TRUE;
    }
    search->found = window;
    return FALSE;
  }

  struct NameSearch {
    DWORD pid;
    const wchar_t* caption;
    const wchar_t* className;
    HWND found;
  };
  static BOOL CALLBACK MatchName(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<NameSearch*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window)) return TRUE;
    wchar_t text[256] = {};
    if (search->caption) {
      GetWindowTextW(window, text, 256);
      if (std::wstring(text) != search->caption) return TRUE;
    }
    if (search->className) {
      GetClassNameW(window, text, 256);
      if (std::wstring(text) != search->className) return TRUE;
    }
    search->found = window;
    return FALSE;
  }

  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

}  // namespace testsupport
