// The list download end to end against a bare blocking Winsock loop, both
// fetching from nginx on loopback under the same wine:
//   large: one 1 GiB file (the list job uses two connections);
//   small: a list of many 64 KiB files, to show the fixed cost per file and
//          how much of it the job's pauses take (the part thread's pause
//          before connecting, the gap between thread starts, the wait loop).
// Reads what scripts/bench provides: BENCH_NGINX_PORT, BENCH_WORK_DIR,
// BENCH_LIST_LARGE_PATH, BENCH_LIST_LARGE_SIZE, BENCH_LIST_SMALL_PREFIX,
// BENCH_LIST_SMALL_COUNT, BENCH_LIST_SMALL_SIZE.
// Prints info lines and one goal line: ratio list_large <list/bare> goal 1.0
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/handles.h"
#include "download/policy.h"
#include "download/test_settings.h"
#include "bare_fetch.h"
#include "entry_core.h"
#include "bench_support.h"

namespace {

using benchpeer::BareFetch;
using benchpeer::kBareChunk;
using bench::Env;
using bench::Now;

constexpr int kLargeRuns = 2;
constexpr double kGoal = 1.0;

// Empties a folder of files (the list job skips a final file already present).
void ClearFolder(const std::string& folder) {
  WIN32_FIND_DATAA found;
  base::ScopedFind find(FindFirstFileA((folder + "*").c_str(), &found));
  if (!find.Found()) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + found.cFileName).c_str());
  } while (FindNextFileA(find.get(), &found));
}

// One list job into folder; seconds, or -1 when it did not complete.
double ListRun(const std::string& urls, const std::string& folder) {
  ClearFolder(folder);
  const double start = Now();
  const int result = down::RunListDownload(urls.c_str(), folder.c_str(), nullptr, 1, 500, down::kVantoraPolicy);
  const double seconds = Now() - start;
  ClearFolder(folder);
  return result == 1 ? seconds : -1;
}

struct SmallFigures {
  double seconds;
  double perFileMs;
};

}  // namespace

int main() {
  const int port = std::atoi(Env("BENCH_NGINX_PORT").c_str());
  const std::string work = Env("BENCH_WORK_DIR");
  const std::string largePath = Env("BENCH_LIST_LARGE_PATH");
  const int64_t largeSize = std::strtoll(Env("BENCH_LIST_LARGE_SIZE").c_str(), nullptr, 10);
  const std::string smallPrefix = Env("BENCH_LIST_SMALL_PREFIX");
  const int smallCount = std::atoi(Env("BENCH_LIST_SMALL_COUNT").c_str());
  const int64_t smallSize = std::strtoll(Env("BENCH_LIST_SMALL_SIZE").c_str(), nullptr, 10);
  if (port <= 0 || work.empty() || largePath.empty() || largeSize <= 0 || smallPrefix.empty() || smallCount <= 0) {
    std::fprintf(stderr, "list_bench: BENCH_* settings missing\n");
    return 2;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string folder = work + "\\list-bench\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  std::unique_ptr<char[]> buffer(new char[kBareChunk]);
  const double mib = 1024.0 * 1024.0;

  // Large file: best of a few runs each.
  double listBest = 0, bareBest = 0;
  for (int run = 0; run < kLargeRuns; ++run) {
    const double list = ListRun(base + largePath + "\r\n", folder);
    if (list <= 0) {
      std::fprintf(stderr, "list_bench: the list job did not complete\n");
      return 1;
    }
    listBest = listBest == 0 ? list : std::min(listBest, list);
    const double start = Now();
    if (!BareFetch(port, largePath, largeSize, folder + "bare.bin", buffer.get())) {
      std::fprintf(stderr, "list_bench: the bare loop did not complete\n");
      return 1;
    }
    const double bare = Now() - start;
    bareBest = bareBest == 0 ? bare : std::min(bareBest, bare);
  }
  std::printf("info list_large_MiBps %.1f\n", static_cast<double>(largeSize) / mib / listBest);
  {
    // The same without the part thread's pause before connecting and the gap
    // between thread starts: what those fixed pauses cost on a large file.
    down::TestSettings& settings = down::MutableTestSettings();
    settings.partStartPauseMs = 0;
    settings.threadStartGapMs = 0;
    const double list = ListRun(base + largePath + "\r\n", folder);
    settings = down::TestSettings{};
    if (list > 0) {
      std::printf("info list_large_without_part_pause_and_start_gap_MiBps %.1f\n",
                  static_cast<double>(largeSize) / mib / list);
    }
  }
  std::printf("info list_large_bare_loop_MiBps %.1f\n", static_cast<double>(largeSize) / mib / bareBest);

  // Small files: the list with the shipped pauses, the same list with the
  // pauses at 0 (where the fixed cost goes), and the bare loop.
  std::string smallList;
  for (int i = 0; i < smallCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.bin", smallPrefix.c_str(), i);
    smallList += base + name + "\r\n";
  }
  const double shipped = ListRun(smallList, folder);
  down::TestSettings& settings = down::MutableTestSettings();
  settings.partStartPauseMs = 0;
  settings.threadStartGapMs = 0;
  const double noPauses = ListRun(smallList, folder);
  settings = down::TestSettings{};
  double bareSmall = Now();
  for (int i = 0; i < smallCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%02d.bin", smallPrefix.c_str(), i);
    if (!BareFetch(port, name, smallSize, folder + "bare.bin", buffer.get())) {
      std::fprintf(stderr, "list_bench: the bare loop did not fetch %s\n", name);
      return 1;
    }
  }
  bareSmall = Now() - bareSmall;
  if (shipped <= 0 || noPauses <= 0) {
    std::fprintf(stderr, "list_bench: the small list did not complete\n");
    return 1;
  }
  std::printf("info list_small_files %d of %" PRId64 " bytes\n", smallCount, smallSize);
  std::printf("info list_small_per_file_ms %.1f\n", shipped * 1000.0 / smallCount);
  std::printf("info list_small_per_file_ms_without_part_pause_and_start_gap %.1f\n", noPauses * 1000.0 / smallCount);
  std::printf("info list_small_bare_loop_per_file_ms %.2f\n", bareSmall * 1000.0 / smallCount);

  std::printf("ratio list_large %.3f goal %.1f\n", bareBest / listBest, kGoal);
  return 0;
}
