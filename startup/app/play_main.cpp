// play.exe: the companion watcher (a static, before any window), then the
// application object.
#include <windows.h>

#include "companion_watcher.h"
#include "play_app.h"

namespace {

CUpdate g_companion;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TarvekStartupApp app;
  return app.Run();
}
