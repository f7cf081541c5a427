// The launcher's GET-only request sender.
#include <string>

#include "download/http_client.h"
#include "http_exchange.h"
#include "http_request.h"
#include "http_send_internal.h"

namespace down {

bool SendHttpGetRequest(const char* url) {
  char host[kHostMax];
  char path[kPathMax];
  int port = 0;
  if (!url || !SplitHttpUrl(url, host, &port, path)) return false;
  std::string request;
  if (!BuildGetRequest(host, path, 0, 0, &request)) return false;
  ScopedSocket s;
  // A failed connect still returns true, and the send result is ignored: false means only that the
  // URL or request was refused.
  if (ConnectWithTimeout(s.out(), kConnectSeconds, kConnectTries, host, port) != 0) return true;
  SendAll(s.get(), request.data(), static_cast<int>(request.size()));
  return true;
}

// The one-argument form is exactly the GET sender.
bool SendHttpRequest(const char* url) { return SendHttpGetRequest(url); }

}  // namespace down
