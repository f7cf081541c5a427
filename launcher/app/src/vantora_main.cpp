// vantora.exe: runs only with the start token on its command line.
#include <windows.h>
#include <ole2.h>

#include "download/socket_library.h"
#include "launcher/patch/update_threads.h"
#include "launcher/patch/window_road.h"
#include "launcher_services.h"
#include "launcher_start.h"
#include "skin/duilib.h"
#include "start_gate.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  if (!launcher::HasStartToken(launcher::AnsiToWide(commandLine ? commandLine : ""))) return -1;
  // Its relative files (patcher config, Testini.ini, StopDown.ini, crash dump)
  // are the launcher's own, whatever folder started it.
  launcher::EnterProgramFolder();
  if (FAILED(CoInitialize(nullptr))) return 0;
  OleInitialize(nullptr);
  DuiLib::CPaintManagerUI::SetInstance(instance);
  launcher::RegisterSkinControls();
  const launcher::PatchRoad road = launcher::MakePatchRoad();
  if (launcher::CreateMainWindow(road)) DuiLib::CPaintManagerUI::MessageLoop();
  // The orderly end: the download library's start of the socket library is
  // undone (a patch download still running fails at once; the process ends
  // with this function).
  down::DownLibCleanup();
  DuiLib::CPaintManagerUI::Term();
  OleUninitialize();
  CoUninitialize();
  return 0;
}
