// Helpers for the kit's window tests: a temp skin folder and a message pump
// that waits on a state with a deadline.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace skintest {

// A fresh folder under %TEMP% (with trailing backslash), removed at the end.
class TempSkinFolder {
 public:
  TempSkinFolder();
  ~TempSkinFolder();
  TempSkinFolder(const TempSkinFolder&) = delete;
  TempSkinFolder& operator=(const TempSkinFolder&) = delete;
  const std::wstring& path() const { return path_; }
  void Write(const std::wstring& name, const std::string& bytes) const;
  // A solid-colour PNG of width x height (drawn with GDI+).
  void WritePng(const std::wstring& name, int width, int height, COLORREF colour) const;

 private:
  std::wstring path_;
};

// Dispatches this thread's messages until done() holds or timeoutMs (times
// the suite's time factor) passes.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000);
// Left-clicks (down and up) at a client point of window, through its queue.
void ClickAt(HWND window, POINT point);
void DoubleClickAt(HWND window, POINT point);
POINT CentreOf(const RECT& rc);

}  // namespace skintest
