#include "launcher/launcher_env.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <mutex>

#include "base/bounded_copy.h"
#include "base/path_join.h"
#include "base/text.h"
#include "base/write_folder.h"

wchar_t g_szDownloadFolder[launcher::kLauncherPathMax] = {};

namespace launcher {

base::TraceSinkSlot g_launcherTrace;

namespace {

std::mutex g_folderLock;
std::wstring g_testFolder;  // guarded by g_folderLock

std::wstring OwnProgramFolder() {
  wchar_t path[kLauncherPathMax] = {};
  DWORD len = GetModuleFileNameW(nullptr, path, kLauncherPathMax);
  if (len == 0 || len >= kLauncherPathMax) return std::wstring();
  std::wstring folder(path, len);
  size_t slash = folder.rfind(L'\\');
  if (slash != std::wstring::npos) folder.resize(slash);
  return folder;
}

}  // namespace

std::wstring ProgramFolder() {
  {
    std::lock_guard<std::mutex> hold(g_folderLock);
    if (!g_testFolder.empty()) return g_testFolder;
  }
  return OwnProgramFolder();
}

std::wstring InstanceFolder() { return ProgramFolder() + L"\\"; }

void SetProgramFolderForTest(const std::wstring& folder) {
  std::lock_guard<std::mutex> hold(g_folderLock);
  g_testFolder = folder;
  while (!g_testFolder.empty() && g_testFolder.back() == L'\\') g_testFolder.pop_back();
}

std::wstring DownloadFolderOf(const std::wstring& programFolder) {
  return base::JoinUnderFolder(programFolder, L"Download");
}

bool FillDownloadFolder() {
  const std::wstring folder = DownloadFolderOf(ProgramFolder());
  if (!base::CopyInto(g_szDownloadFolder, std::wstring_view(folder))) {
    g_szDownloadFolder[0] = L'\0';
    return false;
  }
  // Made (or found) as a real folder in the program folder, never a link:
  // a link in its place leaves the folder unset, so no patch is downloaded
  // (the download job checks the folders below the program folder again).
  base::WriteFolder made;
  if (!made.Prepare(ProgramFolder(), folder)) {
    DebugTrace(L"Download folder refused (error %lu): %ls", GetLastError(), folder.c_str());
    g_szDownloadFolder[0] = L'\0';
    return false;
  }
  return true;
}

}  // namespace launcher

void DebugTrace(const wchar_t* format, ...) {
  constexpr size_t kTraceChars = 1024;
  wchar_t text[kTraceChars] = {};
  va_list args;
  va_start(args, format);
  vswprintf(text, kTraceChars, format, args);
  va_end(args);
  text[kTraceChars - 1] = L'\0';
  OutputDebugStringW(text);
  launcher::g_launcherTrace.Emit(base::WideToNarrow(text, CP_UTF8).c_str());
}
