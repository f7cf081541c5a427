// Throughput of play's update steps against bare peers measured in the same run:
//   HashFile over a large file      vs the same SuperFastHash chain over the
//                                   same bytes already in memory (the hash is
//                                   one serial chain: that is its limit)
//   ExtractArchive of a package     vs native "7zz x" of the same archive
// Reads what scripts/bench provides: BENCH_HASH_FILE (Windows path),
// BENCH_PACKAGE (Windows path of the .7z), BENCH_PACKAGE_UNPACKED_BYTES,
// BENCH_PACKAGE_NATIVE_SECONDS (best native 7zz x time), BENCH_WORK_DIR.
// Prints throughputs as info lines (a bare ReadFile loop's, and HashFile's
// without its reader thread, among them) and two goal lines:
//   ratio hashfile <HashFile/in-memory chain> goal 0.9 (reading hidden behind hashing)
//   ratio extract <ExtractArchive/7zz> goal 0.6
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "archive/archive_extract.h"
#include "base/text.h"
#include "startup/file_hash.h"
#include "startup/super_fast_hash.h"
#include "bench_support.h"

namespace {

using bench::Now;
using bench::Env;

constexpr int kRuns = 3;
constexpr DWORD kBareChunk = 1 << 20;  // the same read size HashFile uses
constexpr DWORD kChainChunk = 256 * kHashBlockBytes;  // bytes in memory per timed stretch of the chain
static_assert(kChainChunk % kHashBlockBytes == 0, "stretches hold whole hash blocks");
constexpr double kHashGoal = 0.9;
constexpr double kExtractGoal = 0.6;
constexpr double kMiB = 1024.0 * 1024.0;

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

// Seconds the hash chain alone takes over the file's bytes: each stretch is
// read untimed, then hashed in memory block by block as HashFile chains them.
// -1 on failure; *hash is the chain's result (HashFile's, for a check).
double ChainInMemory(const std::string& path, uint32_t* hash) {
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  GetFileSizeEx(f, &size);
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChainChunk]);
  uint32_t h = static_cast<uint32_t>(size.QuadPart);
  double seconds = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f, buffer.get(), kChainChunk, &got, nullptr) || got == 0) break;
    const double start = Now();
    for (DWORD offset = 0; offset < got; offset += kHashBlockBytes) {
      const DWORD piece = std::min<DWORD>(got - offset, kHashBlockBytes);
      h = SuperFastHash(buffer.get() + offset, static_cast<int32_t>(piece), h);
    }
    seconds += Now() - start;
  }
  CloseHandle(f);
  *hash = h;
  return seconds;
}

int HashBench() {
  const std::string path = Env("BENCH_HASH_FILE");
  if (path.empty()) return 1;
  double bestRead = 1e30, bestHash = 1e30, bestChain = 1e30;
  int64_t bytes = 0;
  uint32_t hash = 0, chainHash = 0;
  for (int run = 0; run < kRuns; ++run) {
    const double r = BareRead(path, &bytes);
    if (r < 0) return 1;
    bestRead = std::min(bestRead, r);
    const double c = ChainInMemory(path, &chainHash);
    if (c < 0) return 1;
    bestChain = std::min(bestChain, c);
    const double start = Now();
    hash = HashFile(path.c_str());
    bestHash = std::min(bestHash, Now() - start);
  }
  // The same without the reader thread: what the overlap gains.
  SetHashReaderStart([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  double bestSerial = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const double start = Now();
    HashFile(path.c_str());
    bestSerial = std::min(bestSerial, Now() - start);
  }
  SetHashReaderStart(nullptr);
  std::printf("info hashfile_serial_MiBps %.1f\n", static_cast<double>(bytes) / kMiB / bestSerial);
  if (hash != chainHash) {
    std::printf("info hashfile %08x differs from the in-memory chain's %08x\n", hash, chainHash);
    return 1;
  }
  const double readRate = static_cast<double>(bytes) / kMiB / bestRead;
  const double hashRate = static_cast<double>(bytes) / kMiB / bestHash;
  const double chainRate = static_cast<double>(bytes) / kMiB / bestChain;
  std::printf("info hashfile_MiBps %.1f (hash %08x)\n", hashRate, hash);
  std::printf("info hash_chain_in_memory_MiBps %.1f\n", chainRate);
  std::printf("info readfile_MiBps %.1f\n", readRate);
  std::printf("ratio hashfile %.3f goal %.1f\n", hashRate / chainRate, kHashGoal);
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
