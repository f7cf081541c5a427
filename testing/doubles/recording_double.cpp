// Stand-in for an outside program (the patcher, a game client), copied under
// the name it stands for. Each run appends one line "<command line>|<working
// folder>" (UTF-8) to <name>.record beside itself, then does what <name>.mode
// beside it says:
//   stay            wait until it is ended
//   write <ms> <t>  after <ms> milliseconds write the text t to standard output
//   exit <code>     end with that code (also when there is no mode file)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD kPathChars = 32768;
constexpr DWORD kModeBytes = 4096;

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring OwnPathWithoutExtension() {
  std::wstring path(kPathChars, L'\0');
  path.resize(GetModuleFileNameW(nullptr, &path[0], kPathChars));
  const size_t dot = path.find_last_of(L'.');
  const size_t slash = path.find_last_of(L'\\');
  if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) path.resize(dot);
  return path;
}

void AppendRecord(const std::wstring& stem) {
  std::wstring folder(kPathChars, L'\0');
  folder.resize(GetCurrentDirectoryW(kPathChars, &folder[0]));
  const std::string line = Utf8(GetCommandLineW()) + "|" + Utf8(folder) + "\n";
  HANDLE file = CreateFileW((stem + L".record").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadMode(const std::wstring& stem) {
  HANDLE file = CreateFileW((stem + L".mode").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  char buffer[kModeBytes] = {};
  DWORD got = 0;
  ReadFile(file, buffer, sizeof buffer - 1, &got, nullptr);
  CloseHandle(file);
  return std::string(buffer, got);
}

}  // namespace

int main() {
  const std::wstring stem = OwnPathWithoutExtension();
  AppendRecord(stem);
  const std::string mode = ReadMode(stem);
  if (mode.compare(0, 4, "stay") == 0) {
    Sleep(INFINITE);
  } else if (mode.compare(0, 6, "write ") == 0) {
    char* rest = nullptr;
    const long pause = std::strtol(mode.c_str() + 6, &rest, 10);
    Sleep(static_cast<DWORD>(pause));
    const std::string text = (rest && *rest == ' ') ? std::string(rest + 1) : std::string();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  } else if (mode.compare(0, 5, "exit ") == 0) {
    return std::atoi(mode.c_str() + 5);
  }
  return 0;
}
