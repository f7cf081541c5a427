// The launcher's archive client through ZrCompress.dll against native 7zz:
//   UnpackArchive of scripts/bench's package  vs  "7zz x" of the same archive
// Reads what scripts/bench provides: BENCH_PACKAGE (Windows path of the .7z),
// BENCH_PACKAGE_UNPACKED_BYTES, BENCH_PACKAGE_NATIVE_SECONDS (best native
// time), BENCH_WORK_DIR. The engine is loaded from the build's launcher folder
// (..\launcher beside this program's folder). Prints:
//   ratio zr_extract <7zz time / client time> goal 0.8
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/text.h"
#include "bench_support.h"
#include "launcher/archive_client.h"
#include "launcher/launcher_env.h"

namespace {

using bench::Env;
using bench::Now;

constexpr int kRuns = 2;
constexpr double kGoal = 0.8;
constexpr double kMiB = 1024.0 * 1024.0;

// "<folder of this program>\..\launcher", where ZrCompress.dll is built.
std::wstring LauncherFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  folder.resize(folder.rfind(L'\\'));
  return folder.substr(0, folder.rfind(L'\\')) + L"\\launcher";
}

}  // namespace

int main() {
  const std::string package = Env("BENCH_PACKAGE");
  const double unpacked = std::atof(Env("BENCH_PACKAGE_UNPACKED_BYTES").c_str());
  const double native = std::atof(Env("BENCH_PACKAGE_NATIVE_SECONDS").c_str());
  const std::string work = Env("BENCH_WORK_DIR");
  if (package.empty() || unpacked <= 0 || native <= 0 || work.empty()) return 0;  // not prepared
  launcher::SetProgramFolderForTest(LauncherFolder());
  const std::wstring out = base::NarrowToWide(work, CP_ACP) + L"\\zr_extract";
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    std::filesystem::create_directories(out, ec);
    const double start = Now();
    const int code = UnpackArchive(base::WideToNarrow(out, CP_ACP).c_str(), package.c_str(), nullptr);
    if (code != kArchiveOk) {
      std::printf("info zr_extract failed with %d\n", code);
      return 1;
    }
    best = std::min(best, Now() - start);
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  std::printf("info zr_extract_MiBps %.1f\n", unpacked / kMiB / best);
  std::printf("info zr_extract_7zz_native_MiBps %.1f\n", unpacked / kMiB / native);
  std::printf("ratio zr_extract %.3f goal %.1f\n", native / best, kGoal);
  std::fflush(stdout);
  return 0;
}
