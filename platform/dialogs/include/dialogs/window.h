// A small dialog kit for play's windows: one object per window, dialogs from
// templates with a modal loop of their own, controls bound by id, timers.
//
// Message routing: the modal loop hands every message to PreTranslateMessage
// of the target window's object and then of its parent/owner chain before it
// is dispatched, so a dialog can swallow Enter, Escape or clicks.
#pragma once

#include <windows.h>

namespace dlg {

// Base of every object bound to one window. The binding lives in a window
// property, so any thread can find the object of a window handle.
class Window {
 public:
  Window() = default;
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The object bound to window, or null.
  static Window* FromHandle(HWND window);

  // Called by the modal loop for each message addressed to this window or to a
  // window below it; true swallows the message.
  virtual bool PreTranslateMessage(MSG& message);

  void Invalidate() const {
    if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
  }

 protected:
  void Bind(HWND window);
  void Unbind();

  HWND hwnd_ = nullptr;
};

// Gives message to PreTranslateMessage of its target's object and of each
// parent or owner above it; true when one of them swallowed it.
bool PreTranslateChain(MSG& message);

}  // namespace dlg
