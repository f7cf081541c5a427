// The launcher's start-up after the gate: the kit's folders and control
// kinds, the main window and its set-up, the start count.
#pragma once

#include <windows.h>

#include "launcher/update_window.h"
#include "main_window.h"

namespace launcher {

// Resource folder := <instance folder>data2\platformskin; "CWndUI" registered.
void RegisterSkinControls();
// Creates, centres and sets up the main window and bumps StartCount; null
// when the window object or the window cannot be made.
CEnTarvekPlatform* CreateMainWindow(const PatchRoad& road);

}  // namespace launcher
