// play's registry values, HKEY_LOCAL_MACHINE in the 32-bit view (tests move
// the root, play_test_settings.h): the install folder it reads (Path, then
// STARTUP) and the values it writes (STARTUP; 47LoginHandle and 47DownPath
// only under an existing publisher key).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// The install folder: "Path" of Software\Holvane\PelTarvek, else "STARTUP" of
// SOFTWARE\Microsoft\TARVEK_STARTUP; empty when neither holds one. A value
// that is not a string or is over 259 characters counts as empty.
std::wstring ReadInstallPath();

// 47LoginHandle (REG_DWORD) := value, under an existing SOFTWARE\Holvane.
// The registry error code (0 on success); the key is never created.
LONG WriteLoginHandle(uint32_t value);
// The value stored for a dialog window: 2h + 6 modulo 2^32.
uint32_t LoginHandleValue(HWND dialog);
// 47DownPath (REG_SZ) := folder, under an existing SOFTWARE\Holvane.
LONG WriteDownPath(const std::wstring& folder);
// STARTUP := folder (key created when missing). False for an empty folder or a
// failed value write; true without writing when the key cannot be opened.
bool WriteStartupPath(const std::wstring& folder);
