// A message-only window on a thread of its own that pumps its messages, for
// tests and benchmarks that stand in for a program's dialog: the workers'
// blocking sends reach the handler on that thread.
#pragma once

#include <windows.h>

#include <functional>
#include <mutex>
#include <thread>

namespace testpeers {

class PumpedMessageWindow {
 public:
  // Returns true when it handled the message (result in *result); other
  // messages get the default processing.
  using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)>;

  explicit PumpedMessageWindow(Handler handler) : handler_(std::move(handler)) {
    thread_ = std::thread([this] { Pump(); });
    for (;;) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (ready_) break;
      }
      Sleep(1);
    }
  }
  ~PumpedMessageWindow() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  PumpedMessageWindow(const PumpedMessageWindow&) = delete;
  PumpedMessageWindow& operator=(const PumpedMessageWindow&) = delete;

  HWND get() const { return window_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
      DestroyWindow(window);
      PostQuitMessage(0);
      return 0;
    }
    auto* self = reinterpret_cast<PumpedMessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    LRESULT result = 0;
    if (self && self->handler_(message, wParam, lParam, &result)) return result;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void Pump() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &PumpedMessageWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"PumpedMessageWindow";
    RegisterClassW(&wc);  // a second registration fails harmlessly
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                  nullptr);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
      std::lock_guard<std::mutex> hold(lock_);
      window_ = window;
      ready_ = true;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }

  Handler handler_;
  std::thread thread_;
  std::mutex lock_;
  bool ready_ = false;
  HWND window_ = nullptr;
};

}  // namespace testpeers
