/*
 * Reads key=value lines from the file named by SUITE_PEERS_FILE, turned into a wine drive path,
 * and derives ports, the nginx root and loopback URLs from them. Each Get reopens and rescans the
 * file, and Port, Available, NginxRoot and BaseUrl all go through Get.
 */
#include "peers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testpeers {

namespace {

constexpr size_t kMaxLine = 4096;

std::string PeersFilePath() {
  const char* p = std::getenv("SUITE_PEERS_FILE");
  return p ? UnixToWinePath(p) : std::string();
}

}  // namespace

std::string UnixToWinePath(const std::string& unixPath) {
  // Only absolute paths are mapped, so "/tmp/a" becomes "Z:\tmp\a" while "rel/x" is returned
  // unchanged.
  if (unixPath.empty() || unixPath[0] != '/') return unixPath;
  std::string out = "Z:";
  for (char c : unixPath) out += (c == '/') ? '\\' : c;
  return out;
}

std::string Get(const char* key) {
  std::string path = PeersFilePath();
  if (path.empty()) return {};
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  char line[kMaxLine];
  std::string value;
  size_t keyLen = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    // The '=' must follow the key directly, so "NGINX_PORT" does not match "NGINX_PORTX=..."; the
    // first matching line wins.
    if (std::strncmp(line, key, keyLen) == 0 && line[keyLen] == '=') {
      value = line + keyLen + 1;
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      break;
    }
  }
  std::fclose(f);
  return value;
}

// atoi yields 0 for an absent or non-numeric value, which Available relies on.
int Port(const char* key) { return std::atoi(Get(key).c_str()); }

bool Available() { return Port("NGINX_PORT") != 0; }

std::string NginxRoot() { return UnixToWinePath(Get("NGINX_ROOT")) + "\\"; }

std::string BaseUrl(const char* portKey) {
  return "http://127.0.0.1:" + std::to_string(Port(portKey));
}

}  // namespace testpeers
