// osprel's orderly end undoes its own start of the socket library and only
// that: another user of Winsock in the process keeps its start.
// The program starts Winsock itself (the other user), loads osprel.dll from
// its own folder (the build puts both there) and
// runs two request-queue objects one after the other, each from Init to
// Uninit. Its own main (not the test main, which starts Winsock for the
// peers): exit 0 when every check holds, else 1 with the failed check on
// stderr; 2 when the library or its exports are missing.
#include <winsock2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "IQ7NetRes.h"

namespace {

using StopFn = int(WINAPI*)(int);

bool Check(bool condition, const char* what) {
  if (!condition) std::fprintf(stderr, "failed: %s\n", what);
  return condition;
}

// A socket opens while the process holds at least one Winsock start.
bool SocketsStarted() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}

}  // namespace

int main() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  char* slash = std::strrchr(path, '\\');
  if (length == 0 || length >= MAX_PATH || slash == nullptr) return 2;
  slash[1] = '\0';
  const std::string dll = std::string(path) + "osprel.dll";
  WSADATA data;
  if (!Check(WSAStartup(MAKEWORD(2, 2), &data) == 0, "the program's own Winsock start")) return 1;
  HMODULE library = LoadLibraryA(dll.c_str());
  if (library == nullptr) return 2;
  auto create = reinterpret_cast<CreateNetResDownFn>(reinterpret_cast<void*>(GetProcAddress(library, "CreateNetResDown")));
  auto stop = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(library, "NN_Stop")));
  if (create == nullptr || stop == nullptr) return 2;
  char root[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, root);

  bool ok = true;
  for (int round = 0; round < 2; ++round) {
    IQ7NetResDown* net = create();
    if (!Check(net != nullptr, "an object")) return 1;
    net->Init(root, nullptr);  // no configuration there: false, yet the object works
    // The download library answers (1) only while its socket start holds.
    ok = Check(stop(7) == 1, "osprel's downloads have the network between Init and Uninit") && ok;
    net->Uninit();
    ok = Check(stop(7) == 0, "osprel's orderly end undid its socket start") && ok;
    ok = Check(SocketsStarted(), "the program's own Winsock start survives osprel's end") && ok;
  }
  WSACleanup();
  ok = Check(!SocketsStarted() && WSAGetLastError() == WSANOTINITIALISED,
             "one clean-up of the program's own start leaves no start in the process") && ok;
  return ok ? 0 : 1;
}
