// The game edition's install folder as its installer and play record it in
// the registry (HKEY_LOCAL_MACHINE, 32-bit view). Read by play and the launcher.
#pragma once

#include <windows.h>

#include <string>

namespace base {

constexpr size_t kInstallPathMaxChars = 259;  // longest folder taken (MAX_PATH less the terminator)

// "Path" of Software\Holvane\PelTarvek, else "STARTUP" of
// SOFTWARE\Microsoft\TARVEK_STARTUP; empty when neither holds one. A value
// that is not a string or is over kInstallPathMaxChars counts as empty.
// Tests pass another root and a key prefix (a scratch key); programs pass
// HKEY_LOCAL_MACHINE and "".
std::wstring ReadInstallPath(HKEY root, const std::wstring& keyPrefix);

// A REG_SZ value of at most maxChars characters under root\keyPath in the
// 32-bit view; empty otherwise.
std::wstring ReadRegistryText(HKEY root, const std::wstring& keyPath, const wchar_t* value, size_t maxChars);

}  // namespace base
