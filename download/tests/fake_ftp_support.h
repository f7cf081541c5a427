// Scripts for the fake FTP peer (testing/peers/fake_ftp.py): one script per
// one-shot control listener, its recorded commands read back afterwards.
#pragma once

#include <winsock2.h>

#include <windows.h>

#include <string>
#include <vector>

#include "peers.h"

namespace fakeftp {

// One exchange with the fake peer's admin port: sends request, returns the answer.
inline std::string AskAdmin(const std::string& request) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(testpeers::Port("FAKE_FTP_PORT")));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    send(s, request.data(), static_cast<int>(request.size()), 0);
    shutdown(s, SD_SEND);
    char buf[4096];
    for (int n; (n = recv(s, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  closesocket(s);
  return answer;
}

// Starts a script; returns the port of its control listener.
inline int StartScript(const std::vector<std::string>& lines) {
  std::string request = "SCRIPT\n";
  for (const std::string& line : lines) request += line + "\n";
  return std::stoi(AskAdmin(request + ".\n"));
}

}  // namespace fakeftp
