// The launcher's patch road end to end: the update thread asks the patch
// server, downloads 3 patches of 64 MiB (LZMA2) from nginx in one list and
// unpacks them into the launcher folder; the peer, measured by scripts/bench
// in the same run, is native aria2c -x2 of the same files then 7zz x of each.
// The road's fixed pauses (each archive's announcement, the 500 ms pauses,
// the download's part pause, gap and wait-loop pause) are at 0; the time with
// them is info.
// Info too: the time per patch on the many-patch road (7 small patches).
//   BENCH_NGINX_PORT, BENCH_WORK_DIR, BENCH_PATCH_SERVER_PORT (3 big patches
//   from 1001), BENCH_PATCH_SMALL_SERVER_PORT (7 small patches from 1001),
//   BENCH_PATCH_NATIVE_SECONDS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "download/test_settings.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/game_load_info.h"
#include "launcher/patch/road_test_settings.h"
#include "launcher/patch/update_host.h"
#include "launcher/patch/update_threads.h"
#include "launcher/unpack_job.h"
#include "message_window.h"

namespace {

// The main window's side, as the road needs it: progress to a pumped window,
// the end message kept.
class BenchHost : public launcher::IUpdateHost {
 public:
  BenchHost() : window_([](UINT, WPARAM, LPARAM, LRESULT*) { return false; }) {
    launcher::CGameLoadInfo info;
    info.Load();
    record_ = *info.First();
  }
  void BeginUpdateDisplay(const std::wstring&) override {}
  void SetDownloadText(const std::wstring&) override {}
  void HideUpdateControls() override {}
  void HideServerVersion() override {}
  void ShowClientVersion(int) override {}
  void ShowServerVersion(int) override {}
  void RequestStartGame() override { started_ = true; }
  void PostEndOfUpdate(UINT message) override { end_ = message; }
  void StartVersionCheck() override {}
  HWND ProgressWindow() override { return window_.get(); }
  launcher::GameLoadRecord FirstGameRecord() override { return record_; }
  int DownloadId() override { return 0; }
  int AskUser(const wchar_t*, const wchar_t*) override { return IDOK; }
  void EnableDebugPrivilege() override {}
  bool Succeeded() const { return started_ && end_ == launcher::kUpdateDone; }

 private:
  testpeers::PumpedMessageWindow window_;
  launcher::GameLoadRecord record_;
  bool started_ = false;
  UINT end_ = 0;
};

std::wstring Env(const char* name) {
  const char* value = std::getenv(name);
  return base::NarrowToWide(value ? value : "", CP_ACP);
}

// ZrCompress.dll as the build lays it out: <build>\launcher beside <build>\bench.
std::wstring BuiltEngine() {
  wchar_t path[MAX_PATH] = {};
  std::wstring exe(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
  exe.resize(exe.rfind(L'\\'));
  exe.resize(exe.rfind(L'\\'));
  return exe + L"\\launcher\\ZrCompress.dll";
}

// One road in a fresh launcher folder at client version 1001; seconds, or
// -1 when it did not end with the game start.
double RunRoad(const std::wstring& folder, int serverPort) {
  CreateDirectoryW(folder.c_str(), nullptr);
  CopyFileW(BuiltEngine().c_str(), (folder + L"\\ZrCompress.dll").c_str(), FALSE);
  CreateDirectoryW((folder + L"\\Morrowgate").c_str(), nullptr);
  CreateDirectoryW((folder + L"\\ini").c_str(), nullptr);
  const std::wstring config = folder + L"\\Morrowgate\\SocketConfig.ini";
  WritePrivateProfileStringW(L"Group1", L"count", L"1", config.c_str());
  WritePrivateProfileStringW(L"Group1", L"Server1", (L"bench 127.0.0.1 " + std::to_wstring(serverPort) + L" x 1").c_str(),
                             config.c_str());
  HANDLE version = CreateFileW((folder + L"\\version.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(version, "1001", 4, &written, nullptr);
  CloseHandle(version);
  launcher::SetProgramFolderForTest(folder);
  SetCurrentDirectoryW(folder.c_str());
  launcher::FillDownloadFolder();
  BenchHost host;
  LARGE_INTEGER frequency, begin, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  launcher::UpdateThreadProc(static_cast<launcher::IUpdateHost*>(&host));
  QueryPerformanceCounter(&end);
  if (!host.Succeeded()) return -1;
  return static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void UseShippedPauses(bool shipped) {
  down::TestSettings& d = down::MutableTestSettings();
  d = down::TestSettings{};
  launcher::RoadTestSettings& r = launcher::MutableRoadTestSettings();
  r = launcher::RoadTestSettings{};
  if (shipped) {
    SetUnpackAnnouncePauseForTest(800);
    return;
  }
  d.partStartPauseMs = 0;
  d.threadStartGapMs = 0;
  d.waitLoopPauseMs = 0;
  r.clientPassPauseMs = 0;
  r.unpackRetryPauseMs = 0;
  SetUnpackAnnouncePauseForTest(0);
}

}  // namespace

int main() {
  const std::wstring work = Env("BENCH_WORK_DIR");
  const int bigPort = std::atoi(std::getenv("BENCH_PATCH_SERVER_PORT") ? std::getenv("BENCH_PATCH_SERVER_PORT") : "0");
  const int smallPort =
      std::atoi(std::getenv("BENCH_PATCH_SMALL_SERVER_PORT") ? std::getenv("BENCH_PATCH_SMALL_SERVER_PORT") : "0");
  const double native = std::atof(std::getenv("BENCH_PATCH_NATIVE_SECONDS") ? std::getenv("BENCH_PATCH_NATIVE_SECONDS")
                                                                             : "0");
  if (work.empty() || bigPort == 0 || smallPort == 0 || native <= 0) {
    std::printf("launcher_patch: BENCH_WORK_DIR, BENCH_PATCH_SERVER_PORT, BENCH_PATCH_SMALL_SERVER_PORT and "
                "BENCH_PATCH_NATIVE_SECONDS are needed\n");
    return 1;
  }
  UseShippedPauses(false);
  const double road = RunRoad(work + L"\\launcher-patch-1", bigPort);
  UseShippedPauses(true);
  const double shipped = RunRoad(work + L"\\launcher-patch-2", bigPort);
  UseShippedPauses(false);
  const double many = RunRoad(work + L"\\launcher-patch-3", smallPort);
  if (road <= 0) {
    std::printf("launcher_patch: the road did not end with the game start\n");
    return 1;
  }
  std::printf("info launcher_patch_road_s %.2f native_s %.2f\n", road, native);
  std::printf("info launcher_patch_with_shipped_pauses_s %.2f\n", shipped);
  std::printf("info launcher_patch_many_road_s_per_patch %.3f\n", many > 0 ? many / 7 : -1.0);
  std::printf("ratio launcher_patch %.3f goal 0.6\n", native / road);
  return 0;
}
