// Size of every URL of a "\r\n"-separated list, added up.
#include <cstdint>
#include <cstring>
#include <string>

#include "download/http_client.h"
#include "download/trace.h"
#include "ftp_client.h"
#include "module.h"

namespace down {

namespace {

// One URL's size by its scheme; false for a scheme the library does not speak.
bool QueryOne(const std::string& url, const StopFlag* stopFlag, int64_t* size) {
  switch (JudgeProtocol(url.c_str())) {
    case kProtoHttp:
      *size = HttpGetSize(url.c_str(), stopFlag);
      return true;
    case kProtoFtp:
      *size = FtpGetSize(url.c_str(), stopFlag);
      return true;
    default:
      DownloadLog("JudgeProtocol null\n");
      return false;
  }
}

}  // namespace

int64_t GetUrlListSize(const char* urls, const StopFlag* stopFlag) {
  if (!DownLibInitialised() || !urls) return -1;
  int64_t total = 0;
  bool failed = false;
  const char* cursor = urls;
  while (*cursor && !IsStopped(stopFlag)) {
    const char* end = std::strstr(cursor, "\r\n");
    const size_t length = end ? static_cast<size_t>(end - cursor) : std::strlen(cursor);
    const std::string url(cursor, length);
    int64_t size = 0;
    // A failed query spoils the sum: one failure makes the whole list -1.
    if (QueryOne(url, stopFlag, &size)) {
      if (size < 0 || size > INT64_MAX - total) failed = true;
      else total += size;
    }
    if (!end) break;
    cursor = end + 2;
  }
  if (IsStopped(stopFlag)) return -1;
  return failed ? -1 : total;
}

}  // namespace down
