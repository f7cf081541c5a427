/*
 * Points the skin kit at the instance folder's data2\platformskin and registers CWndUI, then
 * builds the main window and counts this start.
 */
#include "launcher_start.h"

#include <new>

#include "dialogs.h"
#include "launcher/launcher_env.h"
#include "launcher_services.h"

namespace launcher {

void RegisterSkinControls() {
  DuiLib::CPaintManagerUI::SetResourcePath((InstanceFolder() + L"data2\\platformskin").c_str());
  DuiLib::CControlFactory::GetInstance()->RegistControl(
      L"CWndUI", [] { return static_cast<DuiLib::CControlUI*>(new CWndUI); });
}

CEnTarvekPlatform* CreateMainWindow(const PatchRoad& road) {
  // Lives until the process ends.
  auto* window = new (std::nothrow) CEnTarvekPlatform;
  if (!window) return nullptr;
  // Set before InitMainControls, because that method runs the road's SetUp.
  window->SetPatchRoad(road);
  window->Create(nullptr, L"TarvekPlatform", 0x10CE0000, 0, 0, 0, 800, 572);
  window->CenterWindow();
  window->InitMainControls();
  std::wstring start, tarvek, qnby;
  ReadCounters(&start, &tarvek, &qnby);
  BumpCounters(start, kLeaveCounter, kLeaveCounter);
  return window;
}

}  // namespace launcher
