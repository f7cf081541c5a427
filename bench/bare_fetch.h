// The benchmarks' peer inside wine: a bare blocking Winsock loop that
// fetches one URL path from nginx on loopback.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace benchpeer {

constexpr int kBareChunk = 64 * 1024;

// The peer: one blocking connection per file, one GET, 64 KiB receives, each
// written with WriteFile. Returns false when the body did not arrive whole.
inline bool BareFetch(int port, const std::string& path, int64_t size, const std::string& out, char* buffer) {
  HANDLE file = CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int64_t body = 0;
  bool headDone = false;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    char request[1024];
    const int length = std::snprintf(request, sizeof request,
                                     "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path.c_str());
    send(s, request, length, 0);
    std::string head;
    for (;;) {
      const int n = recv(s, buffer, kBareChunk, 0);
      if (n <= 0) break;
      const char* data = buffer;
      int count = n;
      if (!headDone) {
        head.append(buffer, static_cast<size_t>(n));
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        headDone = true;
        const size_t bodyInHead = head.size() - (end + 4);
        data = buffer + (n - static_cast<int>(bodyInHead));
        count = static_cast<int>(bodyInHead);
      }
      DWORD written = 0;
      if (count > 0) WriteFile(file, data, static_cast<DWORD>(count), &written, nullptr);
      body += written;
    }
  }
  closesocket(s);
  CloseHandle(file);
  DeleteFileA(out.c_str());
  return headDone && body == size;
}

}  // namespace benchpeer
