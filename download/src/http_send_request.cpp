// Fire-and-forget request sender: one GET or POST, the answer is dropped.
#include <string>

#include "download/http_client.h"
#include "http_exchange.h"
#include "http_request.h"
#include "http_send_internal.h"

namespace down {

bool SendHttpRequest(const char* url, int useGet, const char* body) {
  if (useGet) return SendHttpGetRequest(url);
  char host[kHostMax];
  char path[kPathMax];
  int port = 0;
  if (!url || !SplitHttpUrl(url, host, &port, path)) return false;
  // Refused before connecting: a request the sender would never send.
  std::string request;
  if (!BuildPostRequest(host, path, body, &request)) return false;
  ScopedSocket s;
  if (ConnectWithTimeout(s.out(), kConnectSeconds, kConnectTries, host, port) != 0) return true;
  SendAll(s.get(), request.data(), static_cast<int>(request.size()));
  return true;
}

}  // namespace down
