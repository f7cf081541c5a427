// The mirror download of one 1 GiB file over nginx's four ports against
// native aria2c on the same four URLs (-s4 -x1, timed by scripts/bench) and
// the bare single-connection loop of the list benchmark.
// Reads: BENCH_NGINX_PORT, BENCH_MIRROR_PORTS (three more ports, comma
// separated), BENCH_WORK_DIR, BENCH_LIST_LARGE_PATH, BENCH_LIST_LARGE_SIZE,
// BENCH_MIRROR_ARIA2C_SECONDS.
// Prints: ratio mirror4 <aria2c s / mirror s> goal 1.0 and
//         ratio mirror4_bare <bare s / mirror s> goal 1.2, with info lines.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bare_fetch.h"
#include "bench_support.h"
#include "download/policy.h"
#include "download/trace.h"
#include "entry_core.h"

namespace {

using bench::Env;
using bench::Now;

constexpr double kAria2Goal = 1.0;
constexpr double kBareGoal = 1.2;

// Counts the trace lines that matter for the figures.
int g_takeovers = 0;
int g_logWrites = 0;
void CountLines(const char* line) {
  const std::string text = line;
  if (text.find("re: ") != std::string::npos && text.find("re: -1") == std::string::npos) ++g_takeovers;
  if (text.find("createlog") != std::string::npos || text.find("rewritelog") != std::string::npos) ++g_logWrites;
}

}  // namespace

int main() {
  const int port = std::atoi(Env("BENCH_NGINX_PORT").c_str());
  const std::string mirrorPorts = Env("BENCH_MIRROR_PORTS");
  const std::string work = Env("BENCH_WORK_DIR");
  const std::string path = Env("BENCH_LIST_LARGE_PATH");
  const int64_t size = std::strtoll(Env("BENCH_LIST_LARGE_SIZE").c_str(), nullptr, 10);
  const double aria2 = std::atof(Env("BENCH_MIRROR_ARIA2C_SECONDS").c_str());
  if (port <= 0 || mirrorPorts.empty() || work.empty() || path.empty() || size <= 0) {
    std::fprintf(stderr, "mirror_bench: BENCH_* settings missing\n");
    return 2;
  }
  std::string urls = "http://127.0.0.1:" + std::to_string(port) + path + "\r\n";
  for (size_t from = 0; from < mirrorPorts.size();) {
    const size_t comma = std::min(mirrorPorts.find(',', from), mirrorPorts.size());
    urls += "http://127.0.0.1:" + mirrorPorts.substr(from, comma - from) + path + "\r\n";
    from = comma + 1;
  }
  const std::string folder = work + "\\mirror-bench\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string output = folder + path.substr(path.rfind('/') + 1);

  down::SetTraceSink(&CountLines);
  DeleteFileA(output.c_str());
  DeleteFileA((output + ".dat").c_str());
  const double start = Now();
  const int result = down::RunMirrorDownload(urls.c_str(), folder.c_str(), nullptr, 1, 500, down::kPlayPolicy);
  const double mirror = Now() - start;
  down::SetTraceSink(nullptr);
  DeleteFileA(output.c_str());
  if (result != 1) {
    std::fprintf(stderr, "mirror_bench: the mirror job did not complete\n");
    return 1;
  }
  std::unique_ptr<char[]> buffer(new char[benchpeer::kBareChunk]);
  const double bareStart = Now();
  if (!benchpeer::BareFetch(port, path, size, folder + "bare.bin", buffer.get())) {
    std::fprintf(stderr, "mirror_bench: the bare loop did not complete\n");
    return 1;
  }
  const double bare = Now() - bareStart;
  const double mib = 1024.0 * 1024.0;
  std::printf("info mirror4_MiBps %.1f\n", static_cast<double>(size) / mib / mirror);
  std::printf("info mirror4_bare_loop_MiBps %.1f\n", static_cast<double>(size) / mib / bare);
  std::printf("info mirror4_takeovers %d\n", g_takeovers);
  std::printf("info mirror4_whole_log_writes %d\n", g_logWrites);
  if (aria2 > 0) {
    std::printf("info mirror4_aria2c_s4_native_MiBps %.1f\n", static_cast<double>(size) / mib / aria2);
    std::printf("ratio mirror4 %.3f goal %.1f\n", aria2 / mirror, kAria2Goal);
  }
  std::printf("ratio mirror4_bare %.3f goal %.1f\n", bare / mirror, kBareGoal);
  return 0;
}
