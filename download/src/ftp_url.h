// ftp URLs: the split into server, credentials and path, and the form of a
// URL that traces show. Platform-free.
#pragma once

#include <cstddef>
#include <string>

#include "download/http_client.h"

namespace down {

constexpr size_t kFtpUrlMax = 1023;       // longest ftp URL text
constexpr size_t kFtpCredentialMax = 260; // user and password buffers, terminator included
constexpr int kFtpDefaultPort = 21;
constexpr char kFtpDefaultUser[] = "anonymous";
constexpr char kGuestPassword[] = "GuestQ@";  // the password of an anonymous login

// Splits "ftp://[user[:password]@]host[:port]/path". Returns 0 on success, -1
// when no slash follows the server part, a part does not fit its buffer, the
// port is not a number in 1..65535, or the URL holds control bytes (which
// would inject commands into the control connection).
int SplitUrl(const char* url, char (&host)[kHostMax], int* port, char (&path)[kPathMax],
             char (&user)[kFtpCredentialMax], char (&password)[kFtpCredentialMax]);

// url with the password of its credentials shown as "***" (for trace lines).
std::string UrlForTrace(const std::string& url);

}  // namespace down
