/*
 * Provides the test helpers: fixture paths under the build's fixture folder, manifest.txt lines
 * split into fields, a fresh temp folder per test, byte-level file reads and writes, a sorted
 * recursive file list, and a shortcut's stored target read through the shell link COM object.
 * TempFolder removes its tree through the base folder helpers, and ShortcutTarget balances its own
 * COM initialisation.
 */
#include "test_support.h"

#include "base/folders.h"

#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "peers.h"

namespace fs = std::filesystem;

namespace starttest {

// STARTUP_FIXTURE_DIR is mapped to its Windows form, then widened from the ANSI code page.
std::wstring FixtureDir() { return Wide(testpeers::UnixToWinePath(STARTUP_FIXTURE_DIR)); }

std::wstring FixturePath(const std::wstring& name) { return FixtureDir() + L"\\" + name; }

std::vector<std::vector<std::string>> ManifestLines(const std::string& kind) {
  std::vector<std::vector<std::string>> out;
  std::istringstream text(ReadFileBytes(FixturePath(L"manifest.txt")));
  std::string line;
  while (std::getline(text, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    // For kind "file", the line "file a b" yields {"a", "b"}.
    if (first != kind) continue;
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    out.push_back(fields);
  }
  return out;
}

TempFolder::TempFolder() {
  // The counter is shared by every instance, and the process id keeps parallel test processes
  // apart: startup_test_1234_0, then startup_test_1234_1.
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  path_ = std::wstring(temp) + L"startup_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
          std::to_wstring(counter++);
  // A leftover folder of the same name is cleared first, and errors are ignored.
  std::error_code ec;
  fs::remove_all(path_, ec);
  fs::create_directories(path_);
}

// Links a test planted are removed, never walked into.
TempFolder::~TempFolder() {
  const size_t cut = path_.rfind(L'\\');
  base::WriteFolder temp;
  // The path is split at its last backslash into parent and leaf; with no backslash, or a parent
  // that cannot be prepared, the folder stays.
  if (cut != std::wstring::npos && temp.PrepareGiven(path_.substr(0, cut))) {
    base::RemoveFolderTree(temp, path_.substr(cut + 1));
  }
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(fs::path(path), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::wstring& path) {
  std::ifstream f(fs::path(path), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool PathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> out;
  std::error_code ec;
  // With ec, a missing folder gives an empty list instead of throwing.
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).wstring());
  }
  for (auto& name : out) std::replace(name.begin(), name.end(), L'/', L'\\');
  std::sort(out.begin(), out.end());
  return out;
}

std::string ShortcutTarget(const std::wstring& path) {
  if (!PathExists(path)) return "<no link file>";
  // Only a successful CoInitialize (S_OK or S_FALSE) is balanced by CoUninitialize below.
  const HRESULT com = CoInitialize(nullptr);
  std::string result = "<no shell link object>";
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t target[MAX_PATH] = {};
      const HRESULT loaded = file->Load(path.c_str(), STGM_READ);
      if (FAILED(loaded)) {
        char text[32];
        std::snprintf(text, sizeof text, "<not a link: 0x%08lx>", static_cast<unsigned long>(loaded));
        result = text;
      } else if (link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH) != S_OK || target[0] == L'\0') {
        result = "<no path>";
      } else {
        result = Narrow(target);
      }
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace starttest
