// osprel's whole road for many small packages against the list job fetching
// the same archives as one list, both from nginx on loopback under wine:
//   osprel: one check list naming N packages of 4 KiB (one file each), all
//           pushed into one category, timed from the push to the last pop
//           (check list, N downloads, unpacks, placements, list writes);
//   list:   the list job (NN_Down_nn) fetching the same N archives as one list.
// Both run with the list job's part pause and thread start gap at 0, so the
// ratio shows osprel's own cost. Info lines: ms per request in each step, and
// the cost per request with the shipped pauses over 50 packages.
// Reads BENCH_NGINX_PORT, BENCH_WORK_DIR, BENCH_OSPREL_PREFIX (the folder on
// the server holding check\checkdownloadlist.7z and pkg\<id>\p<id>.7z),
// BENCH_OSPREL_COUNT.
// Prints: ratio osprel_small <list s / osprel s> goal 0.8
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "bench_support.h"
#include "osprel_bench_env.h"
#include "download/base_url.h"
#include "download/policy.h"
#include "download/test_settings.h"
#include "entry_core.h"
#include "osprel_downloads.h"
#include "real_actions.h"
#include "request_queue.h"
#include "win_host.h"

namespace {

constexpr double kGoal = 0.8;
constexpr int kShippedCount = 50;

using bench::Now;

void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      const std::string child = path + "\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(path.c_str());
}

// The real actions, each step timed.
class TimedActions final : public resdown::IPassActions {
 public:
  explicit TimedActions(resdown::IPassActions& real) : real_(real) {}
  void ResetLists() override { real_.ResetLists(); }
  bool PrepareCheckList(const std::string& root, const char* url) override { return real_.PrepareCheckList(root, url); }
  bool BeginPass(const std::string& root) override { return real_.BeginPass(root); }
  bool ServerListNames(const std::string& name) override { return real_.ServerListNames(name); }
  resdown::DiffLookup LookUpDifference(const std::string& name, resdown::PackageRef& record) override {
    const double start = Now();
    const resdown::DiffLookup lookup = real_.LookUpDifference(name, record);
    difference += Now() - start;
    return lookup;
  }
  int DownloadPackage(const resdown::PackageDownload& download) override {
    const double start = Now();
    const int result = real_.DownloadPackage(download);
    downloadSeconds += Now() - start;
    return result;
  }
  bool ExtractAndPlace(const resdown::PackageRef& record, const std::string& root) override {
    const double start = Now();
    const bool placed = real_.ExtractAndPlace(record, root);
    unpackAndPlace += Now() - start;
    return placed;
  }
  void RecordPlaced(const resdown::PackageRef& record, const std::string& root) override {
    const double start = Now();
    real_.RecordPlaced(record, root);
    listWrite += Now() - start;
  }
  void EndRequest() override { real_.EndRequest(); }
  void StopDownload() override { real_.StopDownload(); }

  double difference = 0, downloadSeconds = 0, unpackAndPlace = 0, listWrite = 0;

 private:
  resdown::IPassActions& real_;
};

// Requests the first count packages through a fresh object; seconds from the
// push to the last pop, or -1 when a request did not end with 0.
double OsprelRoad(const std::string& root, const std::string& serverBase, int count, TimedActions** timingOut,
                  std::unique_ptr<TimedActions>& keep, std::unique_ptr<resdown::RealPassActions>& real,
                  resdown::WinHost& host) {
  RemoveTree(root);
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\ini").c_str(), nullptr);
  const std::string ini = "[config]\r\nCheckDatUrl=" + serverBase + "/check\r\nCdnDownDatUrl=" + serverBase +
                          "/pkg\r\nDownDatUrl=" + serverBase + "/pkg\r\ntype=0\r\n";
  HANDLE file = CreateFileA((root + "\\ini\\AutoCheckQ7.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                            nullptr);
  DWORD written = 0;
  WriteFile(file, ini.data(), static_cast<DWORD>(ini.size()), &written, nullptr);
  CloseHandle(file);

  real = std::make_unique<resdown::RealPassActions>(host, resdown::DownloadUrlList);
  keep = std::make_unique<TimedActions>(*real);
  *timingOut = keep.get();
  resdown::Q7NetResDown net(host, *keep);
  if (!net.Init(root.c_str(), nullptr)) return -1;
  return bench::PushAllAndPop(net, count, 0.005);
}

}  // namespace

int main() {
  bench::OsprelBenchEnv env;
  if (!bench::ReadOsprelBenchEnv(env)) {
    std::printf("info osprel_small skipped (no BENCH_OSPREL_* settings)\n");
    return 0;
  }
  const std::string& work = env.work;
  const std::string& serverBase = env.serverBase;
  const int count = env.count;
  resdown::WinHost host;
  // The bench's own network use spans both runs, as a game client's would
  // while another request-queue object lives: the first run's object ending
  // must not take the socket library from the list job after it.
  struct NetworkUse {
    resdown::WinHost& host;
    explicit NetworkUse(resdown::WinHost& h) : host(h) { host.BeginNetworkUse(); }
    ~NetworkUse() { host.EndNetworkUse(); }
  } networkUse(host);

  // Both runs without the list job's pauses.
  down::TestSettings& settings = down::MutableTestSettings();
  const down::TestSettings shipped = settings;
  settings.partStartPauseMs = 0;
  settings.threadStartGapMs = 0;

  std::unique_ptr<TimedActions> timing;
  std::unique_ptr<resdown::RealPassActions> real;
  TimedActions* timed = nullptr;
  const double osprelSeconds = OsprelRoad(work + "\\osprel-root", serverBase, count, &timed, timing, real, host);

  // The list job: the same archives as one list, named <id>-p<id>.7z.
  std::string urls;
  for (int i = 0; i < count; ++i) {
    urls += serverBase + "/pkg/" + std::to_string(i) + "/p" + std::to_string(i) + ".7z\r\n";
  }
  const std::string listFolder = work + "\\osprel-list\\";
  RemoveTree(work + "\\osprel-list");
  CreateDirectoryA(listFolder.c_str(), nullptr);
  down::SetBaseUrl(base::NarrowToWide(serverBase + "/pkg", CP_ACP));
  const double listStart = Now();
  const int listResult = down::RunListDownload(urls.c_str(), listFolder.c_str(), nullptr, 1, 500, down::kOsprelPolicy);
  const double listSeconds = Now() - listStart;
  RemoveTree(work + "\\osprel-list");

  if (osprelSeconds <= 0 || listResult != 1) {
    std::printf("info osprel_small failed: osprel %.3f s, list result %d\n", osprelSeconds, listResult);
    return 1;
  }
  const double perRequest = 1000.0 / count;
  std::printf("info osprel_small_osprel_s %.3f list_s %.3f (%d packages)\n", osprelSeconds, listSeconds, count);
  std::printf("info osprel_small_ms_per_request download %.3f unpack_and_place %.3f list_write %.3f difference %.3f\n",
              timed->downloadSeconds * perRequest, timed->unpackAndPlace * perRequest, timed->listWrite * perRequest,
              timed->difference * perRequest);
  std::printf("ratio osprel_small %.3f goal %.1f\n", listSeconds / osprelSeconds, kGoal);

  // With the shipped pauses, over the first 50 packages.
  settings = shipped;
  const int shippedCount = count < kShippedCount ? count : kShippedCount;
  const double shippedSeconds =
      OsprelRoad(work + "\\osprel-root", serverBase, shippedCount, &timed, timing, real, host);
  std::printf("info osprel_shipped_ms_per_request %.1f (%d packages)\n", shippedSeconds * 1000.0 / shippedCount,
              shippedCount);
  RemoveTree(work + "\\osprel-root");
  return 0;
}
