// The whole headless update of a fresh install against nginx, beside the same
// work done natively in the same run (scripts/bench: aria2c -x2 -j1 of the
// packages, 7zz x of each, mv into place).
// Reads: BENCH_NGINX_PORT, BENCH_WORK_DIR (Windows path), BENCH_PLAY_PREFIX
// (URL path of the published set: <prefix>/check/checkalllist.7z and
// <prefix>/<n>/pack<n>.7z), BENCH_PLAY_NATIVE_SECONDS.
// Prints an info line per phase and
//   ratio play_update <native s / play s> goal 0.4
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "download/down_api.h"
#include "message_window.h"
#include "startup/play_flow.h"
#include "startup/play_state.h"
#include "startup/play_test_settings.h"
#include "startup/play_ui.h"
#include "base/text.h"
#include "bench_support.h"

namespace {

using bench::Now;
using bench::Env;

constexpr double kGoal = 0.4;

// The control dialog without windows: notes when each phase begins.
class BenchUi : public IPlayUi {
 public:
  BenchUi() : window_([this](UINT m, WPARAM w, LPARAM l, LRESULT* r) { return Handle(m, w, l, r); }) {}
  HWND Window() override { return window_.get(); }
  int ShowBox(const std::wstring&, int) override { return IDCANCEL; }
  void StartWaitAnimation() override {}
  void ShowCheckComplete() override { checked = Now(); }
  void StopWaitAnimation() override {}
  void BeginDownloadPhase() override { downloadStart = Now(); }
  void BeginClientStartPhase() override { placed = Now(); }
  int GetAverageSpeed() override { return 0; }
  void ExitNow(UINT code) override { exitCode = static_cast<int>(code); }

  // Written on the workers' threads and the window's, read after the join.
  double checked = 0, downloadStart = 0, firstUnpack = 0, placed = 0;
  int exitCode = -1;

 private:
  bool Handle(UINT message, WPARAM, LPARAM, LRESULT* result) {
    *result = 1;
    switch (message) {
      case WM_UNPACK_PROGRESS:
        if (firstUnpack == 0) firstUnpack = Now();
        return true;
      case WM_CHECK_DONE:
        *result = OnCheckDone(*this);
        return true;
      case WM_CHECK_FAILED:
      case WM_UPDATE_FAILED:
        exitCode = 99;  // no retry in a benchmark
        return true;
      default:
        return false;
    }
  }

  testpeers::PumpedMessageWindow window_;
};

}  // namespace

int main() {
  const std::string port = Env("BENCH_NGINX_PORT");
  const std::string work = Env("BENCH_WORK_DIR");
  const std::string prefix = Env("BENCH_PLAY_PREFIX");
  const double native = std::atof(Env("BENCH_PLAY_NATIVE_SECONDS").c_str());
  if (port.empty() || work.empty() || prefix.empty() || native <= 0) {
    std::printf("info play_update skipped (no benchmark set)\n");
    return 0;
  }
  const std::string base = "http://127.0.0.1:" + port + prefix;
  const std::wstring install = base::NarrowToWide(work, CP_ACP) + L"\\play-install";
  std::error_code ec;
  std::filesystem::remove_all(install, ec);
  std::filesystem::create_directories(install + L"\\ini");
  {
    const std::string ini = "[config]\r\nCheckDatUrl=" + base + "/check\r\nCdnDownDatUrl=" + base +
                            "\r\nDownDatUrl=" + base + "\r\ntype=1\r\nStatUrl=" + base + "\r\n";
    FILE* f = _wfopen((install + L"\\ini\\AutoCheck2.ini").c_str(), L"wb");
    if (!f) return 1;
    std::fwrite(ini.data(), 1, ini.size(), f);
    std::fclose(f);
  }
  // The install folder and language come from a private registry key; the
  // shortcut goes to the work folder. Download settings are the shipped ones.
  PlayTestSettings& settings = MutablePlayTestSettings();
  settings.registryRoot = HKEY_CURRENT_USER;
  settings.registryPrefix = L"Software\\TarvekBench\\";
  settings.desktopFolder = base::NarrowToWide(work, CP_ACP);
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TarvekBench\\Software\\Holvane\\PelTarvek", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(install.c_str()),
                 static_cast<DWORD>((install.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  WritePrivateProfileStringW(L"language", L"language", L"en", (install + L"\\ini\\LanguageSetup.ini").c_str());
  LanguagePackageCodes = {L"en", L"ar"};

  BenchUi ui;
  const double start = Now();
  StartCheckThread(ui);
  JoinPlayWorkers();
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TarvekBench");
  if (ui.placed == 0) {
    std::printf("info play_update failed (exit code %d)\n", ui.exitCode);
    return 1;
  }
  const double total = ui.placed - start;
  std::printf("info play_update_check_s %.2f\n", ui.checked - start);
  std::printf("info play_update_download_s %.2f\n", ui.firstUnpack - ui.downloadStart);
  std::printf("info play_update_unpack_place_s %.2f\n", ui.placed - ui.firstUnpack);
  std::printf("info play_update_total_s %.2f native_s %.2f\n", total, native);
  std::printf("ratio play_update %.3f goal %.1f\n", native / total, kGoal);
  std::filesystem::remove_all(install, ec);
  return 0;
}
