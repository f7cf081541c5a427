/*
 * Reads and writes this program's registry values. The root key and a key-path prefix come from
 * the play test settings, so tests can redirect every access. Keys are opened with
 * KEY_WOW64_32KEY, so a 64-bit process uses the same 32-bit registry view.
 */
#include "startup/play_registry.h"

#include "base/handles.h"
#include "base/install_path.h"
#include "startup/play_state.h"
#include "startup/play_test_settings.h"

namespace {

const wchar_t kStartupKey[] = L"SOFTWARE\\Microsoft\\TARVEK_STARTUP";
const wchar_t kPublisherKey[] = L"SOFTWARE\\Holvane";

std::wstring KeyPath(const wchar_t* path) { return CurrentPlayTestSettings().registryPrefix + path; }
HKEY Root() { return CurrentPlayTestSettings().registryRoot; }

LONG WriteText(HKEY key, const wchar_t* value, const std::wstring& text) {
  // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::wstring ReadInstallPath() {
  static_assert(base::kInstallPathMaxChars == kMaxPathChars, "one install-folder limit");
  return base::ReadInstallPath(Root(), CurrentPlayTestSettings().registryPrefix);
}

uint32_t LoginHandleValue(HWND dialog) {
  // The handle is cut to 32 bits, doubled and increased by 6, wrapping modulo 2^32: a handle of
  // 0x10 gives 0x26.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dialog)) * 2u + 6u;
}

LONG WriteLoginHandle(uint32_t value) {
  base::ScopedRegKey key;
  // The publisher key is only opened, never created. When it is missing, the open error code is
  // returned and nothing is written.
  const LONG opened = RegOpenKeyExW(Root(), KeyPath(kPublisherKey).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                    key.out());
  if (opened != ERROR_SUCCESS) return opened;
  const DWORD data = value;
  return RegSetValueExW(key.get(), L"47LoginHandle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data);
}

LONG WriteDownPath(const std::wstring& folder) {
  base::ScopedRegKey key;
  const LONG opened = RegOpenKeyExW(Root(), KeyPath(kPublisherKey).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                    key.out());
  if (opened != ERROR_SUCCESS) return opened;
  return WriteText(key.get(), L"47DownPath", folder);
}

bool WriteStartupPath(const std::wstring& folder) {
  // An empty folder is refused without touching the registry. Unlike the publisher key, the
  // startup key is created when missing.
  if (folder.empty()) return false;
  base::ScopedRegKey key;
  if (RegCreateKeyExW(Root(), KeyPath(kStartupKey).c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                      key.out(), nullptr) != ERROR_SUCCESS) {
    return true;
  }
  return WriteText(key.get(), L"STARTUP", folder) == ERROR_SUCCESS;
}
