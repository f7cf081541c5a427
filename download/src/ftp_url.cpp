#include "ftp_url.h"

#include <cstring>
#include <string_view>

#include "base/bounded_copy.h"
#include "base/names.h"
#include "url_text.h"

namespace down {

namespace {

constexpr size_t kSchemeLength = 6;  // "ftp://"

}  // namespace

int SplitUrl(const char* url, char (&host)[kHostMax], int* port, char (&path)[kPathMax],
             char (&user)[kFtpCredentialMax], char (&password)[kFtpCredentialMax]) {
  // Every output starts empty; a later failure leaves fields copied before it filled, such as
  // path.
  host[0] = path[0] = user[0] = password[0] = '\0';
  if (!url || !port || JudgeProtocol(url) != kProtoFtp) return -1;
  // strnlen stops after kFtpUrlMax + 1 characters, so an over-long URL is detected without reading
  // all of it.
  const size_t urlLength = strnlen(url, kFtpUrlMax + 1);
  if (urlLength > kFtpUrlMax || base::HasControlBytes(url)) return -1;
  const char* server = url + kSchemeLength;
  const char* slash = std::strchr(server, '/');
  if (!slash) return -1;
  const size_t serverLength = static_cast<size_t>(slash - server);
  if (!base::CopyInto(path, std::string_view(slash))) return -1;

  const char* hostPart = server;
  size_t hostPartLength = serverLength;
  // The search is limited to the server part, so an '@' in the path is not taken as credentials.
  const char* at = static_cast<const char*>(std::memchr(server, '@', serverLength));
  if (at) {
    const size_t credentialsLength = static_cast<size_t>(at - server);
    // Only the first colon splits: "u:p:q@h" gives user "u" and password "p:q".
    const char* colon = static_cast<const char*>(std::memchr(server, ':', credentialsLength));
    const size_t userLength = colon ? static_cast<size_t>(colon - server) : credentialsLength;
    if (!base::CopyInto(user, std::string_view(server, userLength))) return -1;
    if (!colon) {
      base::CopyText(password, kGuestPassword);
    } else if (!base::CopyInto(password, std::string_view(colon + 1, credentialsLength - userLength - 1))) {
      return -1;
    }
    hostPart = at + 1;
    hostPartLength = serverLength - credentialsLength - 1;
  } else {
    base::CopyText(user, kFtpDefaultUser);
    base::CopyText(password, kGuestPassword);
  }

  const char* colon = static_cast<const char*>(std::memchr(hostPart, ':', hostPartLength));
  const size_t hostLength = colon ? static_cast<size_t>(colon - hostPart) : hostPartLength;
  int portValue = kFtpDefaultPort;
  if (colon && !ParsePort(colon + 1, hostPartLength - hostLength - 1, &portValue)) return -1;
  if (hostLength == 0 || std::memchr(hostPart, ' ', hostLength)) return -1;
  if (!base::CopyInto(host, std::string_view(hostPart, hostLength))) return -1;
  *port = portValue;
  return 0;
}

std::string UrlForTrace(const std::string& url) {
  if (JudgeProtocol(url.c_str()) != kProtoFtp) return url;
  const size_t server = kSchemeLength;
  const size_t slash = url.find('/', server);
  const size_t serverEnd = slash == std::string::npos ? url.size() : slash;
  const size_t at = url.find('@', server);
  if (at == std::string::npos || at >= serverEnd) return url;
  const size_t colon = url.find(':', server);
  if (colon == std::string::npos || colon >= at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

}  // namespace down
