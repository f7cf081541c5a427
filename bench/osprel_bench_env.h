// What osprel's small-package benchmarks share: the settings scripts/bench
// passes (BENCH_NGINX_PORT, BENCH_WORK_DIR, BENCH_OSPREL_PREFIX,
// BENCH_OSPREL_COUNT) and the bare request item a client of the
// request-queue object pushes.
#pragma once

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IQ7NetRes.h"
#include "bench_support.h"

namespace bench {

struct OsprelBenchEnv {
  std::string work;        // BENCH_WORK_DIR
  std::string serverBase;  // http://127.0.0.1:<port><prefix>
  int count = 0;           // packages p0.7z .. p<count-1>.7z
};

// False when a setting is missing (the benchmark is skipped).
inline bool ReadOsprelBenchEnv(OsprelBenchEnv& env) {
  const std::string port = Env("BENCH_NGINX_PORT");
  const std::string prefix = Env("BENCH_OSPREL_PREFIX");
  env.work = Env("BENCH_WORK_DIR");
  env.count = std::atoi(Env("BENCH_OSPREL_COUNT").c_str());
  env.serverBase = "http://127.0.0.1:" + port + prefix;
  return !port.empty() && !env.work.empty() && !prefix.empty() && env.count > 0;
}

// A request item that only keeps its result.
class CountingItem final : public IQ7NetResReqItem {
 public:
  explicit CountingItem(std::string name) : name_(std::move(name)) {}
  const char* GetName() override { return name_.c_str(); }
  void SetResult(int code) override { result = code; }
  void OnDownloadBegin(CDataQueue*, const char*) override {}
  void OnDownloadProgress(CDataQueue*, unsigned int, unsigned int) override {}
  void OnDownloadEnd(CDataQueue*, const char*, int) override {}
  void NotifyPopped() override {}
  int result = kNetResPending;

 private:
  std::string name_;
};

// The bare client: packages p0.7z .. p<count-1>.7z pushed into a new
// category of the initialised net in one locked push, then one pop phase per
// frame of frameSeconds until all are back. Seconds from the push to the last
// pop; -1 when one did not end with 0 or an hour passed. Calls net's Uninit.
inline double PushAllAndPop(IQ7NetResDown& net, int count, double frameSeconds) {
  CDataQueue* q = net.AddCategory("bench", 1, nullptr);
  std::vector<std::unique_ptr<CountingItem>> items;
  for (int i = 0; i < count; ++i) items.push_back(std::make_unique<CountingItem>("p" + std::to_string(i) + ".7z"));

  const double start = Now();
  net.LockPushBuffer();
  for (auto& item : items) net.PushReq(q, item.get());
  net.UnLockPushBuffer();
  int popped = 0;
  while (popped < count && Now() - start < 3600) {
    const double frameStart = Now();
    if (net.LockPopBuffer()) {
      while (net.PopReq(q) != nullptr) ++popped;
      net.UnLockPopBuffer();
    }
    const double left = frameSeconds - (Now() - frameStart);
    if (popped < count && left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
  }
  const double seconds = Now() - start;
  net.Uninit();
  for (auto& item : items) {
    if (item->result != kNetResDone) return -1;
  }
  return popped == count ? seconds : -1;
}

}  // namespace bench
