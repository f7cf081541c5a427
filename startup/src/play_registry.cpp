#include "startup/play_registry.h"

#include <vector>

#include "startup/play_state.h"
#include "startup/play_test_settings.h"

namespace {

const wchar_t kEditionKey[] = L"Software\\Holvane\\PelTarvek";
const wchar_t kStartupKey[] = L"SOFTWARE\\Microsoft\\TARVEK_STARTUP";
const wchar_t kPublisherKey[] = L"SOFTWARE\\Holvane";

// An open registry key, closed on destruction.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::wstring KeyPath(const wchar_t* path) { return CurrentPlayTestSettings().registryPrefix + path; }
HKEY Root() { return CurrentPlayTestSettings().registryRoot; }

// A REG_SZ value of at most kMaxPathChars characters; empty otherwise.
std::wstring ReadText(const wchar_t* keyPath, const wchar_t* value) {
  ScopedKey key;
  if (RegOpenKeyExW(Root(), KeyPath(keyPath).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.out()) != ERROR_SUCCESS) {
    return std::wstring();
  }
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.get(), value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ ||
      bytes > kTextBufChars * sizeof(wchar_t)) {
    return std::wstring();
  }
  std::vector<wchar_t> text(kTextBufChars + 1, L'\0');
  if (RegQueryValueExW(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) !=
      ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring result(text.data());  // up to the first terminator
  return result.size() <= kMaxPathChars ? result : std::wstring();
}

LONG WriteText(HKEY key, const wchar_t* value, const std::wstring& text) {
  return RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

std::wstring ReadInstallPath() {
  std::wstring path = ReadText(kEditionKey, L"Path");
  if (path.empty()) path = ReadText(kStartupKey, L"STARTUP");
  return path;
}

uint32_t LoginHandleValue(HWND dialog) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dialog)) * 2u + 6u;
}

LONG WriteLoginHandle(uint32_t value) {
  ScopedKey key;
  const LONG opened = RegOpenKeyExW(Root(), KeyPath(kPublisherKey).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                    key.out());
  if (opened != ERROR_SUCCESS) return opened;
  const DWORD data = value;
  return RegSetValueExW(key.get(), L"47LoginHandle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data);
}

LONG WriteDownPath(const std::wstring& folder) {
  ScopedKey key;
  const LONG opened = RegOpenKeyExW(Root(), KeyPath(kPublisherKey).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                    key.out());
  if (opened != ERROR_SUCCESS) return opened;
  return WriteText(key.get(), L"47DownPath", folder);
}

bool WriteStartupPath(const std::wstring& folder) {
  if (folder.empty()) return false;
  ScopedKey key;
  if (RegCreateKeyExW(Root(), KeyPath(kStartupKey).c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr,
                      key.out(), nullptr) != ERROR_SUCCESS) {
    return true;
  }
  return WriteText(key.get(), L"STARTUP", folder) == ERROR_SUCCESS;
}
