/*
 * Makes the program folder the current folder; false when that folder is empty or
 * SetCurrentDirectoryW fails.
 */
#include <windows.h>

#include "launcher/launcher_env.h"
#include "launcher/patch/update_threads.h"

namespace launcher {

bool EnterProgramFolder() {
  const std::wstring folder = ProgramFolder();
  return !folder.empty() && SetCurrentDirectoryW(folder.c_str()) != 0;
}

}  // namespace launcher
