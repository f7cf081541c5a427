// Shared helpers of the update engine's tests: fixture files made natively
// before the run, and a temporary folder per test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"

namespace starttest {

// The fixture folder (Windows form, no trailing backslash).
std::wstring FixtureDir();
std::wstring FixturePath(const std::wstring& name);
// manifest.txt lines whose first word is kind, split at blanks (kind dropped).
std::vector<std::vector<std::string>> ManifestLines(const std::string& kind);

// A fresh folder under the temp folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return path_; }  // no trailing backslash
  std::wstring operator/(const std::wstring& rest) const { return path_ + L"\\" + rest; }

 private:
  std::wstring path_;
};

void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
bool PathExists(const std::wstring& path);
// Every regular file under folder, relative, with "\" separators, sorted.
std::vector<std::wstring> ListFiles(const std::wstring& folder);

// What the shell link file at path points to, in the ANSI code page, or why
// it points nowhere: "<no link file>", "<not a link: 0x...>" (it does not
// load), "<no path>" (it loads but holds no target). COM is initialised on
// the calling thread for the call.
std::string ShortcutTarget(const std::wstring& path);

// The ANSI code page's form of paths, as the engine's 8-bit interfaces take them.
inline std::string Narrow(const std::wstring& text) { return base::WideToNarrow(text, CP_ACP); }
inline std::wstring Wide(const std::string& text) { return base::NarrowToWide(text, CP_ACP); }

}  // namespace starttest
