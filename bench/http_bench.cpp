// Throughput of the library's HTTP part path against a bare blocking Winsock
// loop, both fetching the same file from nginx on loopback.
// Reads what scripts/bench provides: BENCH_NGINX_PORT, BENCH_WORK_DIR (a
// Windows folder for the output files), BENCH_HTTP_PATH and BENCH_HTTP_SIZE.
// Prints the throughputs and one goal line: ratio http_path <library/bare> goal 0.9
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "download/test_settings.h"
#include "job.h"
#include "bench_support.h"

namespace {

using bench::Env;

constexpr int kRuns = 5;
constexpr int kBareChunk = 64 * 1024;
constexpr double kGoal = 0.9;

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

class Timer {
 public:
  Timer() { QueryPerformanceCounter(&begin_); }
  double Elapsed() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return Seconds(begin_, now);
  }

 private:
  LARGE_INTEGER begin_;
};

// The library path: one list part covering the whole file (no progress slot),
// fetched by the part thread procedure. Seconds, or -1 on failure.
double LibraryRun(int port, const std::string& path, int64_t size, const std::string& out) {
  down::FileRecord file;
  std::snprintf(file.host, sizeof file.host, "127.0.0.1");
  std::snprintf(file.path, sizeof file.path, "%s", path.c_str());
  file.port = port;
  file.size = size;  // a part takes only bytes of the file size the job recorded
  file.dataFile.Reset(CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
  if (!file.dataFile.valid()) return -1;
  down::StopFlag stop{0};
  down::LockedProgress counters;
  down::PartRecord part(file, &stop, &counters);
  part.start = 0;
  part.length = size;
  Timer timer;
  const DWORD state = down::HttpWorkerNN(&part);
  const double seconds = timer.Elapsed();
  file.dataFile.Reset();
  DeleteFileA(out.c_str());
  return state == 0 && part.done == size ? seconds : -1;
}

// The peer: a blocking socket, one GET, 64 KiB receives, each written with WriteFile.
double BareRun(int port, const std::string& path, int64_t size, const std::string& out) {
  HANDLE fileHandle = CreateFileA(out.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (fileHandle == INVALID_HANDLE_VALUE) return -1;
  Timer timer;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int64_t body = -1;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::unique_ptr<char[]> buffer(new char[kBareChunk]);
    std::string head;
    int n;
    while ((n = recv(s, buffer.get(), kBareChunk, 0)) > 0) {
      const char* data = buffer.get();
      if (body < 0) {
        head.append(data, static_cast<size_t>(n));
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        body = 0;
        data = head.data() + end + 4;
        n = static_cast<int>(head.size() - end - 4);
      }
      DWORD written = 0;
      if (n > 0 && !WriteFile(fileHandle, data, static_cast<DWORD>(n), &written, nullptr)) break;
      body += n;
      if (body >= size) break;
    }
  }
  closesocket(s);
  const double seconds = timer.Elapsed();
  CloseHandle(fileHandle);
  DeleteFileA(out.c_str());
  return body == size ? seconds : -1;
}

double MiBPerSecond(int64_t size, double seconds) { return static_cast<double>(size) / 1048576.0 / seconds; }

}  // namespace

int main() {
  const int port = std::atoi(Env("BENCH_NGINX_PORT").c_str());
  const std::string path = Env("BENCH_HTTP_PATH");
  const int64_t size = std::strtoll(Env("BENCH_HTTP_SIZE").c_str(), nullptr, 10);
  const std::string work = Env("BENCH_WORK_DIR");
  if (port <= 0 || path.empty() || size <= 0 || work.empty()) {
    std::fprintf(stderr, "http_bench: run through scripts/bench\n");
    return 2;
  }
  const std::string out = work + "\\http_bench.out";
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  // The shipped part thread pauses 500 ms before connecting; that pause is not
  // transfer time.
  down::MutableTestSettings().partStartPauseMs = 0;

  // Best of several alternating runs, so both paths see the same conditions.
  double library = 1e30, bare = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const double l = LibraryRun(port, path, size, out);
    const double b = BareRun(port, path, size, out);
    if (l < 0 || b < 0) {
      std::fprintf(stderr, "http_bench: a fetch failed (library %.3f s, bare %.3f s)\n", l, b);
      return 1;
    }
    library = std::min(library, l);
    bare = std::min(bare, b);
  }
  std::printf("info http_library_MiBps %.1f\n", MiBPerSecond(size, library));
  std::printf("info http_bare_loop_MiBps %.1f\n", MiBPerSecond(size, bare));
  std::printf("ratio http_path %.3f goal %.1f\n", bare / library, kGoal);
  return 0;
}
