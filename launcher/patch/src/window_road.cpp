/*
 * Binds the patch road to the main window. MakePatchRoad hands out three entry points: SetUp loads
 * the game process list and starts a version check, while UpdateThread and CancelThread each wrap
 * the window in a WindowHost on their own thread's stack and run the shared thread procedures.
 * WindowHost forwards display calls to IUpdateWindow, posts end-of-update codes to the window and
 * reads game records from the list loaded in SetUp. Threads started here are never waited for.
 */
#include "launcher/patch/window_road.h"

#include "base/handles.h"
#include "launcher/patch/game_load_info.h"
#include "launcher/patch/update_host.h"
#include "launcher/patch/update_threads.h"
#include "launcher_services.h"

namespace launcher {

// The road's end codes are the very message numbers the window handles, so PostEndOfUpdate can
// post them unchanged.
static_assert(kUpdateStopped == kUpdateStoppedMessage && kUpdateFailed == kUpdateFailedMessage &&
                  kUpdateDone == kUpdateDoneMessage,
              "one set of end-of-update messages");

namespace {

// The main window's game process list: filled on the main thread during the
// window's set-up, before any worker thread starts; read-only afterwards.
CGameLoadInfo g_gameLoadInfo;

DWORD WINAPI WindowVersionCheck(LPVOID window);

// Starts a thread nobody waits for.
void StartDetached(LPTHREAD_START_ROUTINE entry, IUpdateWindow* window) {
  base::OwnedHandle thread(CreateThread(nullptr, 0, entry, window, 0, nullptr));
}

// IUpdateHost over the main window's any-thread operations.
class WindowHost final : public IUpdateHost {
 public:
  explicit WindowHost(IUpdateWindow& window) : window_(window) {}
  void BeginUpdateDisplay(const std::wstring& text) override { window_.BeginUpdateDisplay(text.c_str()); }
  void SetDownloadText(const std::wstring& text) override { window_.SetDownloadText(text.c_str()); }
  void HideUpdateControls() override { window_.HideUpdateControls(); }
  void HideServerVersion() override { window_.HideServerVersion(); }
  void ShowClientVersion(int version) override { window_.ShowClientVersion(version); }
  void ShowServerVersion(int version) override { window_.ShowServerVersion(version); }
  void RequestStartGame() override { window_.RequestStartGame(); }
  // PostMessageW returns at once, so a worker never waits for the window thread to handle its end
  // code.
  void PostEndOfUpdate(UINT message) override { PostMessageW(window_.Window(), message, 0, 0); }
  void StartVersionCheck() override { StartDetached(&WindowVersionCheck, &window_); }
  HWND ProgressWindow() override { return window_.Window(); }
  // With no game record, an empty one is returned, and the road's folder and process name are then
  // empty.
  GameLoadRecord FirstGameRecord() override {
    const GameLoadRecord* first = g_gameLoadInfo.First();
    return first ? *first : GameLoadRecord{};
  }
  int DownloadId() override { return window_.DownloadId(); }
  int AskUser(const wchar_t* text, const wchar_t* caption) override { return AskWithMessageBox(text, caption); }
  void EnableDebugPrivilege() override { launcher::EnableDebugPrivilege(); }

 private:
  IUpdateWindow& window_;
};

// The host lives on this thread's stack for the whole road, so the window must outlive the thread.
DWORD WINAPI WindowUpdate(LPVOID window) {
  WindowHost host(*static_cast<IUpdateWindow*>(window));
  return UpdateThreadProc(static_cast<IUpdateHost*>(&host));
}

DWORD WINAPI WindowVersionCheck(LPVOID window) {
  if (!window) return 0;
  WindowHost host(*static_cast<IUpdateWindow*>(window));
  return VersionCheckThreadProc(static_cast<IUpdateHost*>(&host));
}

DWORD WINAPI WindowCancel(LPVOID window) {
  if (!window) return 0;
  WindowHost host(*static_cast<IUpdateWindow*>(window));
  return CancelDownloadThreadProc(static_cast<IUpdateHost*>(&host));
}

// The list is loaded before the first thread starts, so every worker sees it filled.
void SetUpRoad(IUpdateWindow& window) {
  g_gameLoadInfo.Load();
  StartDetached(&WindowVersionCheck, &window);
}

}  // namespace

PatchRoad MakePatchRoad() {
  PatchRoad road;
  road.SetUp = &SetUpRoad;
  road.UpdateThread = &WindowUpdate;
  road.CancelThread = &WindowCancel;
  return road;
}

}  // namespace launcher
