// fennick's network core against a bare client of osprel's request-queue
// object, both on an in-process object with the real pass actions (the list
// job's pauses at 0) against nginx on loopback, N packages of 4 KiB:
//   ours: a generated category naming the packages; every package requested
//         in one frame (AppendDownloadItem, RegisterWaitingInstance), then
//         Update at 60 frames a second until every waiter holds 2;
//   bare: the same packages pushed into a fresh object and root in one
//         locked push, popped at the same rate until all are back.
// Reads BENCH_NGINX_PORT, BENCH_WORK_DIR, BENCH_OSPREL_PREFIX, BENCH_OSPREL_COUNT
// (the files of make_osprel_bench.py).
// Prints: ratio fennick_net <bare s / ours s> goal 0.9
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "NetResCoreImpl.h"
#include "Q7ResourceCategoryImpl.h"
#include "base/text.h"
#include "bench_support.h"
#include "osprel_bench_env.h"
#include "download/test_settings.h"
#include "osprel_downloads.h"
#include "real_actions.h"
#include "request_queue.h"
#include "temp_folder.h"
#include "win_host.h"

namespace {

constexpr double kGoal = 0.9;
constexpr int kFrameMs = 1000 / 60;
constexpr double kGiveUpSeconds = 3600;

using bench::Now;

class CountingLog final : public INetResLog {
 public:
  void LogMsg(const char* line) override {
    if (++lines <= 3) std::printf("info fennick_net log %s\n", line);
  }
  int lines = 0;
};

void Write(const std::string& path, const std::string& bytes) {
  testfs::WriteWholeFile(base::NarrowToWide(path, CP_ACP), bytes);
}

// A fresh root with osprel's configuration.
void MakeRoot(const std::string& root, const std::string& serverBase) {
  testfs::RemoveTree(base::NarrowToWide(root, CP_ACP));
  CreateDirectoryA(root.c_str(), nullptr);
  CreateDirectoryA((root + "\\ini").c_str(), nullptr);
  Write(root + "\\ini\\AutoCheckQ7.ini", "[config]\r\nCheckDatUrl=" + serverBase + "/check\r\nCdnDownDatUrl=" +
                                             serverBase + "/pkg\r\nDownDatUrl=" + serverBase + "/pkg\r\ntype=0\r\n");
}

void Frame(double frameStart) {
  const double left = kFrameMs / 1000.0 - (Now() - frameStart);
  if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// Seconds from the request frame to the frame that saw every waiter at 2; -1 on failure.
double Ours(const std::string& root, const std::string& serverBase, int count, resdown::WinHost& host) {
  MakeRoot(root, serverBase);
  std::string detail = "<Deque>";
  for (int i = 0; i < count; ++i) {
    detail += "<Pack URL=\"p" + std::to_string(i) + ".7z\" Event=\"0\"/>";
  }
  Write(root + "\\detail.xml", detail + "</Deque>");
  Write(root + "\\category.xml", "<Root Server=\"bench\" Port=\"1\"><Deque Id=\"1\" Ref=\"detail.xml\"/></Root>");

  CountingLog log;
  Q7ResourceCategoryImpl category(&log);
  category.SetRoot(root.c_str());
  if (!category.Load("category.xml")) return -1;
  resdown::RealPassActions actions(host, resdown::DownloadUrlList);
  resdown::Q7NetResDown net(host, actions);
  if (!net.Init(root.c_str(), nullptr)) return -1;
  CNetResCoreImpl core(&log);
  core.Init(&category, &net, nullptr, nullptr, nullptr);
  NetResDeque deque = category.FindDeque(1);
  std::vector<int> status(count, 1);

  const double start = Now();
  for (int i = 0; i < count; ++i) {
    NetResPackage package = category.GetPackage(deque, i);
    core.AppendDownloadItem(deque, package);
    core.RegisterWaitingInstance(deque, package, reinterpret_cast<IDataObj*>(&status[i]), 1, &status[i]);
  }
  int released = 0;
  while (released < count && Now() - start < kGiveUpSeconds) {
    const double frameStart = Now();
    core.Update();
    released = 0;
    for (int i = 0; i < count; ++i) released += __atomic_load_n(&status[i], __ATOMIC_ACQUIRE) == 2;
    if (released < count) Frame(frameStart);
  }
  const double seconds = Now() - start;
  core.Uninit();
  net.Uninit();
  core.DeleteAbandonedItems();
  category.Uninit();
  return released == count && log.lines == 0 ? seconds : -1;
}

double Bare(const std::string& root, const std::string& serverBase, int count, resdown::WinHost& host) {
  MakeRoot(root, serverBase);
  resdown::RealPassActions actions(host, resdown::DownloadUrlList);
  resdown::Q7NetResDown net(host, actions);
  if (!net.Init(root.c_str(), nullptr)) return -1;
  return bench::PushAllAndPop(net, count, kFrameMs / 1000.0);
}

}  // namespace

int main() {
  bench::OsprelBenchEnv env;
  if (!bench::ReadOsprelBenchEnv(env)) {
    std::printf("info fennick_net skipped (no BENCH_OSPREL_* settings)\n");
    return 0;
  }
  const std::string& work = env.work;
  const std::string& serverBase = env.serverBase;
  const int count = env.count;
  resdown::WinHost host;
  down::TestSettings& settings = down::MutableTestSettings();
  settings.partStartPauseMs = 0;
  settings.threadStartGapMs = 0;

  // Ours first: the bare client then finds the process-wide server list
  // already fetched, which only favours the peer.
  const double ours = Ours(work + "\\fennick-net-ours", serverBase, count, host);
  const double bare = Bare(work + "\\fennick-net-bare", serverBase, count, host);
  testfs::RemoveTree(base::NarrowToWide(work + "\\fennick-net-ours", CP_ACP));
  testfs::RemoveTree(base::NarrowToWide(work + "\\fennick-net-bare", CP_ACP));
  if (ours <= 0 || bare <= 0) {
    std::printf("info fennick_net failed: ours %.3f s, bare %.3f s\n", ours, bare);
    return 1;
  }
  std::printf("info fennick_net_ours_s %.3f bare_s %.3f (%d packages, 60 frames a second)\n", ours, bare, count);
  std::printf("ratio fennick_net %.3f goal %.1f\n", bare / ours, kGoal);
  return 0;
}
