#include "launcher/patch/patch_query.h"

#include "socket_layer.h"  // winsock2.h before windows.h

#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "base/path_join.h"
#include "base/text.h"
#include "launcher/patch/patch_answer.h"
#include "launcher/patch_version.h"

down::StopFlag g_bStopPatchQuery{0};

namespace launcher {

namespace {

constexpr size_t kAnswerBuffer = 260;  // zero-filled; the receive takes at most kPatchAnswerMax
constexpr size_t kRequestMax = 16;     // "%d" of an int32 with its terminator
constexpr size_t kSectionKeyMax = 16;

// Address and port of one entry "<label> <address> <port> <text> <number>";
// false when the entry has fewer than three fields.
bool ParseServerEntry(const wchar_t* entry, std::string* address, int* port) {
  wchar_t label[kServerEntryMax] = {};
  wchar_t host[kServerEntryMax] = {};
  int value = 0;
  // The buffers are as long as the entry, so no field can overflow them.
  if (std::swscanf(entry, L"%259ls %259ls %d", label, host, &value) < 3) return false;
  *address = base::WideToNarrow(host, CP_ACP);
  *port = value;
  return true;
}

// Asks the servers of one section in order; the first result other than -1
// ends the walk. *entries gets the section's count.
int AskSection(const std::wstring& path, const wchar_t* section, int version, std::wstring* answer, int* entries) {
  const int count = static_cast<int>(GetPrivateProfileIntW(section, L"count", 0, path.c_str()));
  *entries = count;
  int result = kPatchNoAnswer;
  for (int n = 1; n <= count; ++n) {
    wchar_t key[kSectionKeyMax] = {};
    std::swprintf(key, kSectionKeyMax, L"Server%d", n);
    wchar_t entry[kServerEntryMax] = {};
    GetPrivateProfileStringW(section, key, L"", entry, kServerEntryMax, path.c_str());
    std::string address;
    int port = 0;
    if (!ParseServerEntry(entry, &address, &port)) continue;
    result = QueryPatchServer(address.c_str(), port, version, answer);
    if (result != kPatchNoAnswer) break;
  }
  return result;
}

}  // namespace

int QueryPatchServer(const char* address, int port, int version, std::wstring* answer) {
  if (!address || !*address || port == 0 || !answer) return kPatchNoAnswer;
  if (!IsDottedIPv4(address)) return kPatchNoAnswer;
  char request[kRequestMax] = {};
  const int length = std::snprintf(request, sizeof request, "%d", version);
  down::ScopedSocket socket;
  if (down::ConnWithTime(socket.out(), kPatchConnectSeconds, kPatchConnectTries, address, port,
                         &g_bStopPatchQuery) != 0 ||
      down::IsStopped(&g_bStopPatchQuery)) {
    return kPatchNoAnswer;
  }
  down::SendAll(socket.get(), request, length);
  char received[kAnswerBuffer] = {};
  const int got = down::RecvSome(socket.get(), received, kPatchAnswerMax,
                                 down::RecvTimeoutMs(kPatchConnectSeconds), &g_bStopPatchQuery, nullptr);
  if (got <= 0) return kPatchNoAnswer;
  return ClassifyPatchAnswer(base::NarrowToWide(received, CP_ACP), answer);
}

std::wstring SocketConfigPath(const std::wstring& programFolder) {
  return base::JoinUnderFolder(programFolder, L"Morrowgate\\SocketConfig.ini");
}

int QuerySocketServers(const std::wstring& programFolder, int version, int* nextVersion, std::wstring* url) {
  const std::wstring path = SocketConfigPath(programFolder);
  std::wstring answer;
  int entries = 0;
  int result = AskSection(path, L"Group1", version, &answer, &entries);
  std::wstring serverAnswer;
  const int serverResult = AskSection(path, L"Server", version, &serverAnswer, &entries);
  if (entries > 0) {
    result = serverResult;
    answer = serverAnswer;
  }
  if (result == kPatchUpdate) {
    if (nextVersion) *nextVersion = PatchVersionFromUrl(answer);
    if (url) *url = answer;
  } else if (result == kPatchReady) {
    if (nextVersion) *nextVersion = version;
  }
  return result;
}

}  // namespace launcher
