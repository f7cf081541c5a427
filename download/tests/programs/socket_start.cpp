// The socket library starts on first use, never before main: a program that
// links the download library finds no socket start-up when main begins, and
// the first calls from several threads at once all find it running.
// Its own main (not the test main, which links the peers' helpers): exit 0
// when every check holds, else 1 with the failed check on stderr.
#include <winsock2.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "module.h"

namespace {

bool SocketsRunning() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  closesocket(s);
  return true;
}

bool Check(bool condition, const char* what) {
  if (!condition) std::fprintf(stderr, "failed: %s\n", what);
  return condition;
}

}  // namespace

int main() {
  // Nothing of the library has run yet: no static initialiser may have
  // started the socket library.
  const bool startedEarly = SocketsRunning();
  const int earlyError = WSAGetLastError();
  bool ok = Check(!startedEarly && earlyError == WSANOTINITIALISED, "no socket start-up before the first call");

  constexpr int kThreads = 8;
  base::ScopedEvent go;
  std::vector<int> started(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      WaitForSingleObject(go.get(), INFINITE);
      started[i] = down::DownLibInitialised() ? 1 : 0;
    });
  }
  SetEvent(go.get());
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) ok = Check(started[i] == 1, "every first call finds the library running") && ok;
  ok = Check(SocketsRunning(), "sockets work after the first call") && ok;

  down::DownLibCleanup();
  ok = Check(!down::DownLibInitialised(), "an orderly clean-up keeps the library down") && ok;
  down::DownLibInit();
  ok = Check(down::DownLibInitialised(), "an explicit start brings it back") && ok;
  return ok ? 0 : 1;
}
