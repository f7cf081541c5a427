/*
 * Reads the install folder from the registry's 32-bit view, under a root and a key prefix. Any
 * missing, non-text or over-long value gives an empty string, and ReadInstallPath then tries a
 * second key.
 */
#include "base/install_path.h"

#include <vector>

#include "base/handles.h"

namespace base {

std::wstring ReadRegistryText(HKEY root, const std::wstring& keyPath, const wchar_t* value, size_t maxChars) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.out()) != ERROR_SUCCESS) {
    return std::wstring();
  }
  DWORD type = 0;
  DWORD bytes = 0;
  // A value may fill maxChars characters plus its terminator: with maxChars 260, at most 522 bytes
  // pass the size check.
  const size_t bufferChars = maxChars + 1;  // the terminator
  if (RegQueryValueExW(key.get(), value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
      bytes > bufferChars * sizeof(wchar_t)) {
    return std::wstring();
  }
  // One more element than the size check allows stays zero, so the text is ended even when the
  // stored value has no terminator.
  std::vector<wchar_t> text(bufferChars + 1, L'\0');
  // The size passed is the size reported by the first query, so a value that grew in between makes
  // this read fail.
  if (RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring result(text.data());  // up to the first terminator
  return result.size() <= maxChars ? result : std::wstring();
}

std::wstring ReadInstallPath(HKEY root, const std::wstring& keyPrefix) {
  std::wstring path =
      ReadRegistryText(root, keyPrefix + L"Software\\Holvane\\PelTarvek", L"Path", kInstallPathMaxChars);
  if (path.empty()) {
    path = ReadRegistryText(root, keyPrefix + L"SOFTWARE\\Microsoft\\TARVEK_STARTUP", L"STARTUP",
                            kInstallPathMaxChars);
  }
  return path;
}

}  // namespace base
