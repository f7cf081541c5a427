// What the data-set benchmarks share: the data set brought up through
// fennick.dll over the benchmark folder (scripts/bench makes its data base and
// mesh files), the mesh file names of the table, and a job of the client's own
// kind that keeps the first data thread loading meshes until told to stop.
//   BENCH_FENNICK_FOLDER: the folder holding ini/q7.wdb and mesh/m<6 digits>.q7m
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "dataset/data_set_exports.h"
#include "dataset/load_job.h"
#include "lumisk.h"

namespace bench {

// The file of mesh id (1 and up) in the benchmark table.
inline std::string MeshFile(uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "mesh/m%06u.q7m", static_cast<unsigned>(id - 1));
  return name;
}

// A whole number from the environment, or fallback.
inline unsigned EnvCount(const char* name, unsigned fallback) {
  const std::string value = Env(name);
  return value.empty() ? fallback : static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 10));
}

// The process's data set over the benchmark folder (also the current folder);
// null with a message when it cannot start.
inline CGameDataSet* StartDataSet(const char* benchName) {
  const std::string folder = Env("BENCH_FENNICK_FOLDER");
  SetCurrentDirectoryA(folder.c_str());
  CGameDataSet* set = GameDataSetQuery();
  if (!set || !set->Init(folder.c_str(), nullptr)) {
    std::printf("%s: the data set failed to start over %s\n", benchName, folder.c_str());
    return nullptr;
  }
  return set;
}

inline void StopDataSet(CGameDataSet* set) {
  set->Release();
  set->SetNetResControl(nullptr);
  GameDataSetDestroy();
}

// A job of the client's own kind (type 6) whose Load creates and releases the
// first meshCount meshes over and over until Stop().
class BusyLoadJob final : public IDataObj {
 public:
  explicit BusyLoadJob(unsigned meshCount) : meshCount_(meshCount) {}
  uint32_t GetType() override { return 6; }
  int64_t GetID() override { return 0; }
  void Load(bool) override {
    loading = true;
    for (uint32_t id = 1; !stop_; id = id % meshCount_ + 1) {
      if (C3DObj* mesh = MeshCreate(MeshFile(id).c_str(), nullptr)) mesh->Release();
    }
  }
  uint32_t GetExigence() override { return 2; }
  void CorvathRelease() override {}
  void LoadFinish() override { finished = true; }
  bool Prepared() override { return true; }
  bool PopNetResReqDesc(tagNetResReqDesc&) override { return false; }
  void Stop() { stop_ = true; }

  std::atomic<bool> loading{false};
  bool finished = false;

 private:
  unsigned meshCount_;
  std::atomic<bool> stop_{false};
};

}  // namespace bench
