// Test-only settings of play's engine (the shipped values are the defaults):
// where the registry values live, the desktop, the drives' free space, the
// 64-bit answer and the game client's process name, so that parallel test
// cases never share a key, a desktop or a process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

struct PlayTestSettings {
  HKEY registryRoot = HKEY_LOCAL_MACHINE;
  std::wstring registryPrefix;                             // put before every key path
  std::wstring desktopFolder;                              // empty: the user's desktop
  std::function<int64_t(const wchar_t* root)> driveFreeGiB;  // empty: the real query
  int is64BitWindows = -1;                                 // -1: the real answer
  std::wstring gameClientName;                             // empty: Brannock.exe
};

PlayTestSettings& MutablePlayTestSettings();
const PlayTestSettings& CurrentPlayTestSettings();
