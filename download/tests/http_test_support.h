// Helpers shared by the socket and http tests: a trace collector, fast
// connect settings, files in the peers' document root, and raw reads of the
// fault peer's request records.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "download/policy.h"
#include "download/test_settings.h"
#include "download/trace.h"
#include "peers.h"
#include "time_factor.h"

namespace httptest {

// Every trace line written while installed.
class TraceCollector {
 public:
  TraceCollector() {
    Clear();
    down::SetTraceSink(&Sink);
  }
  ~TraceCollector() { down::SetTraceSink(nullptr); }
  TraceCollector(const TraceCollector&) = delete;
  TraceCollector& operator=(const TraceCollector&) = delete;

  static void Clear() {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().clear();
  }
  // Lines whose text (behind the time stamp) contains what.
  static int Count(const std::string& what) {
    std::lock_guard<std::mutex> hold(Mutex());
    int n = 0;
    for (const std::string& line : Lines()) n += line.find(what) != std::string::npos ? 1 : 0;
    return n;
  }
  static std::string All() {
    std::lock_guard<std::mutex> hold(Mutex());
    std::string all;
    for (const std::string& line : Lines()) all += line + "|";
    return all;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Sink(const char* line) {
    std::lock_guard<std::mutex> hold(Mutex());
    Lines().push_back(line);
  }
};

// Shrinks the connect and receive waits for one test; restores them after.
// The default waits only keep a dead peer from holding a test long, so they
// are stretched by the suite's time factor; a test whose behaviour is the
// time-out passes its own.
class FastSettings {
 public:
  explicit FastSettings(int connectTimeoutMs = 300 * testtime::Factor(), int connectTries = 2,
                        int recvTimeoutMs = 1500 * testtime::Factor())
      : saved_(down::CurrentTestSettings()), savedPolicy_(down::ActivePolicy()) {
    down::TestSettings& s = down::MutableTestSettings();
    s.connectTimeoutMs = connectTimeoutMs;
    s.connectTries = connectTries;
    s.recvTimeoutMs = recvTimeoutMs;
    s.partStartPauseMs = 0;
    s.partRestartDelayMs = 10;
    s.threadStartGapMs = 0;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~FastSettings() {
    down::MutableTestSettings() = saved_;
    down::SetActivePolicy(savedPolicy_);
    WSACleanup();
  }
  FastSettings(const FastSettings&) = delete;
  FastSettings& operator=(const FastSettings&) = delete;

 private:
  down::TestSettings saved_;
  down::DownPolicy savedPolicy_;
};

// A tag no other test process uses at the same time.
inline std::string UniqueTag(const char* what) {
  static std::atomic<int> counter{0};
  char tag[96];
  std::snprintf(tag, sizeof tag, "%s-%lu-%lu-%d", what, static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long>(GetTickCount()), counter.fetch_add(1));
  return tag;
}

// Deterministic content of n bytes.
inline std::string MakeBytes(size_t n, unsigned seed) {
  std::string out(n, '\0');
  unsigned x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

inline bool ReadWholeFile(const std::string& path, std::string* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->append(buffer, n);
  std::fclose(f);
  return true;
}

// Puts a file of the given content into the peers' document root (served by
// nginx at /<name> and by the fault peer under its behaviours).
inline std::string ServeFile(const std::string& name, const std::string& bytes) {
  WriteWholeFile(testpeers::NginxRoot() + name, bytes);
  return name;
}

inline std::string NginxUrl(const std::string& name) { return testpeers::BaseUrl("NGINX_PORT") + "/" + name; }
// URL of the fault peer for a tagged request: /t-<tag>/<rest>.
inline std::string FaultUrl(const std::string& tag, const std::string& rest) {
  return testpeers::BaseUrl("FAULT_PORT") + "/t-" + tag + "/" + rest;
}

// Body of a GET to the fault peer's control path (raw winsock, no library code).
inline std::string FaultControl(const std::string& path) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return "<no socket>";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(testpeers::Port("FAULT_PORT")));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char buffer[4096];
    int n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(n));
  }
  closesocket(s);
  const size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

inline int RequestCount(const std::string& tag) { return std::atoi(FaultControl("/_count/" + tag).c_str()); }
// Waits (up to 3 s, times the suite's time factor) until the peer has
// recorded at least n requests for tag: a fire-and-forget sender does not
// wait for the peer.
inline int WaitRequestCount(const std::string& tag, int n) {
  const DWORD start = GetTickCount();
  int seen = 0;
  while ((seen = RequestCount(tag)) < n && GetTickCount() - start <= testtime::Scaled(3000)) Sleep(20);
  return seen;
}
inline std::string LastRequest(const std::string& tag) { return FaultControl("/_log/" + tag); }

}  // namespace httptest
