// Where the loopback test peers listen, read from the file that
// testing/peers/start.sh writes (named by SUITE_PEERS_FILE).
#pragma once

#include <string>

namespace testpeers {

// Value of KEY in the peers file, or "" when absent (or no peers file).
std::string Get(const char* key);
// Port number of KEY (for example "NGINX_PORT"); 0 when absent.
int Port(const char* key);
// True when the peers file exists: tests that need peers skip without it.
bool Available();

// A unix path as wine shows it to Windows programs ("/a/b" -> "Z:\a\b").
std::string UnixToWinePath(const std::string& unixPath);
// nginx's document root as a Windows path, with a trailing backslash.
std::string NginxRoot();
// "http://127.0.0.1:<port>" of the peer named by KEY.
std::string BaseUrl(const char* portKey);

}  // namespace testpeers
