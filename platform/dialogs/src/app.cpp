/*
 * Tracks the latest constructed App in a process-wide pointer, runs its start-up and message loop,
 * and routes message boxes through it.
 */
#include "dialogs/app.h"

#include <atomic>

namespace dlg {
namespace {

std::atomic<App*> g_app{nullptr};

}  // namespace

App::App() { g_app.store(this); }

App::~App() {
  App* self = this;
  // Clears the pointer only if it still names this object, so a newer App stays registered.
  g_app.compare_exchange_strong(self, nullptr);
}

App* App::Current() { return g_app.load(); }

int App::Run() {
  if (!InitInstance()) return 0;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

int AppMessageBox(const std::wstring& prompt, UINT type) {
  if (App* app = App::Current()) return app->DoMessageBox(prompt, type, 0);
  return MessageBoxW(nullptr, prompt.c_str(), L"", type);
}

}  // namespace dlg
