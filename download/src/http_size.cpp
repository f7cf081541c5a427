// Size queries: a GET whose head gives the size; the body is never read.
#include "download/http_client.h"
#include "http_exchange.h"

namespace down {

namespace {

int64_t QuerySize(const char* url, ConnectWith with, const StopFlag* stop, const char* recordUrl) {
  if (!url) return -1;
  HttpConnection c;
  if (!OpenHttpGet(url, with, stop, recordUrl, &c)) return -1;
  return c.head.hasContentLength ? c.head.contentLength : -1;
}

}  // namespace

int64_t HttpGetSize(const char* url, const StopFlag* stopFlag) {
  if (!stopFlag) return -1;
  return QuerySize(url, ConnectWith::kJobStop, stopFlag, url);
}

int64_t HttpGetSizePlain(const char* url) { return QuerySize(url, ConnectWith::kPlain, nullptr, nullptr); }

}  // namespace down
