// What osprel's small-package benchmarks share: the settings scripts/bench
// passes (BENCH_NGINX_PORT, BENCH_WORK_DIR, BENCH_OSPREL_PREFIX,
// BENCH_OSPREL_COUNT) and the bare request item a client of the
// request-queue object pushes.
#pragma once

#include <cstdlib>
#include <string>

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

}  // namespace bench
