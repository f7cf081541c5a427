// URL tests and the http URL split: plain functions over bytes.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/names.h"
#include "download/http_client.h"
#include "url_text.h"

namespace down {

namespace {

bool StartsWithNoCase(const char* text, const char* prefix) {
  // A text shorter than the prefix fails at its terminator, since '\0' matches no prefix letter.
  for (; *prefix; ++text, ++prefix) {
    if (std::tolower(static_cast<unsigned char>(*text)) != std::tolower(static_cast<unsigned char>(*prefix))) {
      return false;
    }
  }
  return true;
}

constexpr char kHttpScheme[] = "http://";
constexpr size_t kHttpSchemeLength = sizeof kHttpScheme - 1;

}  // namespace

int JudgeProtocol(const char* url) {
  if (!url) return kProtoNone;
  if (StartsWithNoCase(url, kHttpScheme)) return kProtoHttp;
  if (StartsWithNoCase(url, "ftp://")) return kProtoFtp;
  return kProtoNone;
}

int SplitHttpUrl(const char* url, char (&host)[kHostMax], int* port, char (&path)[kPathMax]) {
  // The outputs are cleared first, so every refusal leaves empty host and path.
  host[0] = '\0';
  path[0] = '\0';
  if (!url || !port || !StartsWithNoCase(url, kHttpScheme) || base::HasControlBytes(url)) return 0;
  const char* server = url + kHttpSchemeLength;
  const char* slash = std::strchr(server, '/');
  if (!slash) return 0;
  const size_t serverLength = static_cast<size_t>(slash - server);
  const size_t pathLength = std::strlen(slash);
  if (pathLength >= kPathMax) return 0;
  const char* colon = static_cast<const char*>(std::memchr(server, ':', serverLength));
  const size_t hostLength = colon ? static_cast<size_t>(colon - server) : serverLength;
  if (hostLength == 0 || hostLength >= kHostMax) return 0;
  if (std::memchr(server, ' ', hostLength)) return 0;
  int portValue = 80;
  if (colon && !ParsePort(colon + 1, serverLength - hostLength - 1, &portValue)) return 0;
  std::memcpy(host, server, hostLength);
  host[hostLength] = '\0';
  // pathLength + 1 copies the terminator, which fits because pathLength < kPathMax.
  std::memcpy(path, slash, pathLength + 1);
  *port = portValue;
  return 1;
}

}  // namespace down
