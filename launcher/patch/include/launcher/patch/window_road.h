// The patch road as the main window plugs it in (launcher/update_window.h):
// its set-up loads the game process list and starts the version check; its
// threads take the window as their parameter.
#pragma once

#include "launcher/update_window.h"

namespace launcher {

PatchRoad MakePatchRoad();

}  // namespace launcher
