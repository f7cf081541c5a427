/*
 * Drives the patch-server peer over its line-based control port and builds launcher folders for
 * the code under test to read. A "table <json>" command starts a patch server and answers with its
 * port; a "log <port>" command answers with the requests that server received, as space-separated
 * hex. LauncherFolder's constructor points both the process-wide program folder and the current
 * folder at a new temporary folder. Its destructor restores the earlier current folder and clears
 * the program folder. StartSockets runs inside every Control call, and its function-local static
 * makes the socket library start only once.
 */
#include "patch_fixture.h"

#include <winsock2.h>

#include <cstdio>

#include "base/text.h"
#include "download/test_settings.h"
#include "launcher/launcher_env.h"
#include "peers.h"

namespace patchtest {

namespace {

// Bound on one control reply: reading stops at the first line end, at end of stream, or once at
// least this many bytes (1 MiB) have gathered.
constexpr int kControlReplyMax = 1 << 20;

// One command line to the peer's control port; its one-line answer.
std::string Control(const std::string& line) {
  StartSockets();
  const int port = testpeers::Port("PATCH_SERVER_CONTROL_PORT");
  // A peer without a known control port gives an empty reply, which StartPatchServer's atoi turns
  // into port 0.
  if (port == 0) return {};
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  // On a failed connect the reply stays empty, and the socket is still closed below.
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = line + "\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[4096];
    int got = 0;
    // A reply that arrives over several recv calls is joined until a newline shows up; text after
    // that newline is kept, and only trailing CR and LF are stripped below.
    while (reply.find('\n') == std::string::npos && reply.size() < kControlReplyMax &&
           (got = recv(s, buffer, sizeof buffer, 0)) > 0) {
      reply.append(buffer, static_cast<size_t>(got));
    }
  }
  closesocket(s);
  while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
  return reply;
}

void WriteIni(const std::wstring& path, const wchar_t* section, const ServerList& servers) {
  WritePrivateProfileStringW(section, L"count", std::to_wstring(servers.size()).c_str(), path.c_str());
  for (size_t i = 0; i < servers.size(); ++i) {
    const std::wstring entry = L"label " + base::NarrowToWide(servers[i].first, CP_ACP) + L" " +
                               std::to_wstring(servers[i].second) + L" text 1";
    WritePrivateProfileStringW(section, (L"Server" + std::to_wstring(i + 1)).c_str(), entry.c_str(), path.c_str());
  }
}

}  // namespace

// The download library starts the socket library only on its own first use.
void StartSockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// A missing or non-numeric reply makes atoi return 0, the "no answer" value that callers check
// for.
int StartPatchServer(const std::string& tableJson) { return std::atoi(Control("table " + tableJson).c_str()); }

// RuleTable(1005, "h", "p") gives {"entries": {}, "rule": {"last": 1005, "host": "h", "path":
// ["p"]}}; an empty path gives "path": []. Entries are inserted as given, so they must already be
// a JSON object body.
std::string RuleTable(int last, const std::string& host, const std::string& path, const std::string& entries) {
  std::string pathJson = path.empty() ? "[]" : "[\"" + path + "\"]";
  return "{\"entries\": {" + entries + "}, \"rule\": {\"last\": " + std::to_string(last) + ", \"host\": \"" + host +
         "\", \"path\": " + pathJson + "}}";
}

// Each space-separated token is hex byte pairs, and "-" gives an empty request. For example "31 -"
// yields {"1", ""}, and an empty log yields no requests.
std::vector<std::string> Requests(int port) {
  const std::string line = Control("log " + std::to_string(port));
  std::vector<std::string> requests;
  size_t start = 0;
  while (start < line.size()) {
    size_t blank = line.find(' ', start);
    if (blank == std::string::npos) blank = line.size();
    const std::string hex = line.substr(start, blank - start);
    std::string bytes;
    if (hex != "-") {
      // The i + 1 bound drops an odd final hex digit.
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
    }
    requests.push_back(bytes);
    start = blank + 1;
  }
  return requests;
}

LauncherFolder::LauncherFolder(const std::wstring& parent) : folder_(parent) {
  CreateDirectoryW(folder_.Wide(L"Morrowgate").c_str(), nullptr);
  CreateDirectoryW(folder_.Wide(L"ini").c_str(), nullptr);
  launcher::SetProgramFolderForTest(folder_.Wide());
  wchar_t current[MAX_PATH] = {};
  // Saved so the destructor can restore it. Setting the current folder lets relative paths such as
  // .\Morrowgate\config.ini resolve inside this folder.
  GetCurrentDirectoryW(MAX_PATH, current);
  previousCurrent_ = current;
  SetCurrentDirectoryW(folder_.Wide().c_str());
}

LauncherFolder::~LauncherFolder() {
  SetCurrentDirectoryW(previousCurrent_.c_str());
  launcher::SetProgramFolderForTest(L"");
}

void LauncherFolder::WriteServers(const ServerList& group1, const ServerList& server) const {
  const std::wstring path = folder_.Wide(L"Morrowgate\\SocketConfig.ini");
  // WritePrivateProfileString merges into an existing file, so the file is deleted first;
  // otherwise entries from an earlier call, such as a longer Server list, would remain.
  DeleteFileW(path.c_str());
  WriteIni(path, L"Group1", group1);
  WriteIni(path, L"Server", server);
}

void LauncherFolder::WriteVersion(int version) const { WriteVersionText(std::to_string(version)); }

void LauncherFolder::WriteVersionText(const std::string& text) const {
  testfs::WriteWholeFile(folder_.Wide(L"version.dat"), text);
}

std::string LauncherFolder::ReadVersionText() const { return testfs::ReadWholeFile(folder_.Wide(L"version.dat")); }

// These settings are process-wide; fixtures that need the shipped values save them before this
// call and restore them afterwards.
void UseShortQueryWaits() {
  down::TestSettings& s = down::MutableTestSettings();
  s.connectTimeoutMs = kTestConnectMs;
  s.recvTimeoutMs = kTestAnswerMs;
}

std::string Utf8(const std::wstring& text) { return base::WideToNarrow(text, CP_UTF8); }

}  // namespace patchtest
