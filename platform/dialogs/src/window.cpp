#include "dialogs/window.h"

namespace dlg {
namespace {

// Window property holding the bound object.
constexpr wchar_t kObjectProperty[] = L"dlg.object";

}  // namespace

Window* Window::FromHandle(HWND window) {
  return window ? static_cast<Window*>(GetPropW(window, kObjectProperty)) : nullptr;
}

bool Window::PreTranslateMessage(MSG&) { return false; }

void Window::Bind(HWND window) {
  hwnd_ = window;
  SetPropW(window, kObjectProperty, this);
}

void Window::Unbind() {
  if (hwnd_) RemovePropW(hwnd_, kObjectProperty);
  hwnd_ = nullptr;
}

bool PreTranslateChain(MSG& message) {
  // Bounded walk: a parent/owner chain is short; the bound guards against a loop.
  constexpr int kMaxChainDepth = 64;
  HWND window = message.hwnd;
  for (int depth = 0; window && depth < kMaxChainDepth; ++depth) {
    if (Window* object = Window::FromHandle(window)) {
      if (object->PreTranslateMessage(message)) return true;
    }
    window = GetParent(window);
  }
  return false;
}

}  // namespace dlg
