// Throughput of play's update steps against bare peers measured in the same run:
//   HashFile over a large file      vs a bare ReadFile loop over the same file
//   ExtractArchive of a package     vs native "7zz x" of the same archive
// Reads what scripts/bench provides: BENCH_HASH_FILE (Windows path),
// BENCH_PACKAGE (Windows path of the .7z), BENCH_PACKAGE_UNPACKED_BYTES,
// BENCH_PACKAGE_NATIVE_SECONDS (best native 7zz x time), BENCH_WORK_DIR.
// Prints throughputs as info lines and two goal lines:
//   ratio hashfile <HashFile/ReadFile> goal 0.8
//   ratio extract <ExtractArchive/7zz> goal 0.6
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive_extract.h"
#include "base/text.h"
#include "startup/file_hash.h"

namespace {

constexpr int kRuns = 3;
constexpr DWORD kBareChunk = 1 << 20;  // the same read size HashFile uses
constexpr double kHashGoal = 0.8;
constexpr double kExtractGoal = 0.6;
constexpr double kMiB = 1024.0 * 1024.0;

double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Seconds to read the whole file with plain ReadFile calls; -1 on failure.
double BareRead(const std::string& path, int64_t* bytes) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  std::unique_ptr<char[]> buffer(new char[kBareChunk]);
  const double start = Now();
  int64_t total = 0;
  volatile char sink = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, buffer.get(), kBareChunk, &got, nullptr) || got == 0) break;
    sink = sink ^ buffer[got - 1];
    total += got;
  }
  const double seconds = Now() - start;
  CloseHandle(f);
  *bytes = total;
  return seconds;
}

int HashBench() {
  const std::string path = Env("BENCH_HASH_FILE");
  if (path.empty()) return 1;
  double bestRead = 1e30, bestHash = 1e30;
  int64_t bytes = 0;
  uint32_t hash = 0;
  for (int run = 0; run < kRuns; ++run) {
    const double r = BareRead(path, &bytes);
    if (r < 0) return 1;
    bestRead = std::min(bestRead, r);
    const double start = Now();
    hash = HashFile(path.c_str());
    bestHash = std::min(bestHash, Now() - start);
  }
  const double readRate = static_cast<double>(bytes) / kMiB / bestRead;
  const double hashRate = static_cast<double>(bytes) / kMiB / bestHash;
  std::printf("info hashfile_MiBps %.1f (hash %08x)\n", hashRate, hash);
  std::printf("info readfile_MiBps %.1f\n", readRate);
  std::printf("ratio hashfile %.3f goal %.1f\n", hashRate / readRate, kHashGoal);
  return 0;
}

int ExtractBench() {
  const std::string package = Env("BENCH_PACKAGE");
  const double unpacked = std::atof(Env("BENCH_PACKAGE_UNPACKED_BYTES").c_str());
  const double native = std::atof(Env("BENCH_PACKAGE_NATIVE_SECONDS").c_str());
  const std::string work = Env("BENCH_WORK_DIR");
  if (package.empty() || unpacked <= 0 || native <= 0 || work.empty()) return 1;
  const std::wstring out = base::NarrowToWide(work, CP_ACP) + L"\\update_bench_extract\\";
  double best = 1e30;
  for (int run = 0; run < 2; ++run) {
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    const double start = Now();
    if (!ExtractArchive(base::NarrowToWide(package, CP_ACP).c_str(), out.c_str())) {
      std::printf("info extract failed\n");
      return 1;
    }
    best = std::min(best, Now() - start);
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  const double rate = unpacked / kMiB / best;
  const double nativeRate = unpacked / kMiB / native;
  std::printf("info extract_MiBps %.1f\n", rate);
  std::printf("info extract_7zz_native_MiBps %.1f\n", nativeRate);
  std::printf("ratio extract %.3f goal %.1f\n", rate / nativeRate, kExtractGoal);
  return 0;
}

}  // namespace

int main() {
  if (Env("BENCH_HASH_FILE").empty()) return 0;  // not prepared: nothing to measure
  const int hash = HashBench();
  const int extract = ExtractBench();
  std::fflush(stdout);
  return hash | extract;
}
