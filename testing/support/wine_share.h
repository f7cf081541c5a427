// A folder reached by a UNC name (\\server\share) without a real share:
// wine maps \\<server>\<share>\... onto <prefix>\dosdevices\unc\<server>\<share>\...
// of its prefix, so a test makes that folder and uses the UNC name.
#pragma once

#include <windows.h>

#include <string>

#include "peers.h"

namespace testshare {

class WineShare {
 public:
  // Makes \\tvshare<pid>_<n>\share; Available() tells whether it answers.
  WineShare() {
    static LONG counter = 0;
    const std::string prefix = PrefixFolder();
    if (prefix.empty()) return;
    const std::wstring server =
        L"tvshare" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(InterlockedIncrement(&counter));
    const std::wstring uncRoot = Widen(testpeers::UnixToWinePath(prefix)) + L"\\dosdevices\\unc";
    serverFolder_ = uncRoot + L"\\" + server;
    shareFolder_ = serverFolder_ + L"\\share";
    CreateDirectoryW(uncRoot.c_str(), nullptr);
    CreateDirectoryW(serverFolder_.c_str(), nullptr);
    CreateDirectoryW(shareFolder_.c_str(), nullptr);
    unc_ = L"\\\\" + server + L"\\share";
  }
  // Removes the share once the test emptied it.
  ~WineShare() {
    if (shareFolder_.empty()) return;
    RemoveDirectoryW(shareFolder_.c_str());
    RemoveDirectoryW(serverFolder_.c_str());
  }
  WineShare(const WineShare&) = delete;
  WineShare& operator=(const WineShare&) = delete;

  // True when the UNC name reaches the folder (under wine, with its prefix found).
  bool Available() const {
    if (unc_.empty()) return false;
    const DWORD attributes = GetFileAttributesW(unc_.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  // "\\<server>\share", without a trailing backslash.
  const std::wstring& Unc() const { return unc_; }

 private:
  // The prefix's unix folder: WINEPREFIX, else wine's default ~/.wine; "" when neither is set.
  static std::string PrefixFolder() {
    char value[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA("WINEPREFIX", value, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return value;
    n = GetEnvironmentVariableA("HOME", value, MAX_PATH);
    if (n > 0 && n < MAX_PATH && value[0] == '/') return std::string(value) + "/.wine";
    return std::string();
  }

  static std::wstring Widen(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                                      static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return wide;
  }

  std::wstring serverFolder_;  // the share's server folder in the prefix (drive path)
  std::wstring shareFolder_;
  std::wstring unc_;
};

}  // namespace testshare
