// The application object: one per process, its start-up in InitInstance, and
// the message-box hook every box of the program goes through.
#pragma once

#include <windows.h>

#include <string>

namespace dlg {

class App {
 public:
  App();
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The program's start-up; the run ends when it returns (false: no message
  // loop follows).
  virtual bool InitInstance() = 0;
  // Every message box of the program, on the calling thread: IDOK, IDCANCEL...
  virtual int DoMessageBox(const std::wstring& prompt, UINT type, UINT helpId) = 0;

  // Runs InitInstance and, when it returns true, a message loop until
  // WM_QUIT; the exit code.
  int Run();

  // The process's application object (null before one is constructed).
  static App* Current();
};

// A message box through the application's hook (the system's box when there
// is no application object).
int AppMessageBox(const std::wstring& prompt, UINT type);

}  // namespace dlg
