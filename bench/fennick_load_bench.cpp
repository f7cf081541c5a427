// The data set's background loading: N meshes (5,000 of 64 KiB in the full
// run) queried in one frame and loaded through Process at 60 frames per
// second, until every one is in its record; against the same N MeshCreate
// and default-motion creations in a plain loop. Best of two each.
//   BENCH_FENNICK_MESHES: N (mesh ids 1..N; scripts/bench makes their files)
#include <windows.h>

#include <cstdio>
#include <vector>

#include "dataset_bench.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

// The plain loop: each mesh and its default motion created, none released
// until the clock stopped.
double Loop(unsigned count) {
  std::vector<std::pair<C3DObj*, C3DMotion*>> made;
  made.reserve(count);
  const double start = bench::Now();
  for (uint32_t id = 1; id <= count; ++id) {
    const std::string file = bench::MeshFile(id);
    C3DObj* mesh = MeshCreate(file.c_str(), nullptr);
    C3DMotion* motion = MotionCreate(file.c_str(), false);
    if (mesh && motion) mesh->AttachMotion(motion);
    made.push_back({mesh, motion});
  }
  const double took = bench::Now() - start;
  for (auto& pair : made) {
    if (pair.first) pair.first->Release();
    if (pair.second) pair.second->Release();
  }
  return took;
}

// Ours: every query in the first frame, then a frame each 1/60 s until the
// last mesh is in its record; -1 when one failed to load.
double Ours(CGameDataSet* set, unsigned count) {
  const double start = bench::Now();
  for (uint32_t id = 1; id <= count; ++id) set->QueryMesh(id, 0, kKeepForever);
  uint32_t loaded = 0;  // ids 1..loaded are in their records
  for (unsigned frame = 1;; ++frame) {
    set->Process();
    while (loaded < count) {
      const MeshRecord* record = set->FindLoadedMesh(loaded + 1);
      if (!record || !record->mesh) break;
      ++loaded;
    }
    if (loaded == count) break;
    if (bench::Now() - start > 600) return -1;
    const double wait = start + frame * kFrameSeconds - bench::Now();
    if (wait > 0) Sleep(static_cast<DWORD>(wait * 1000));
  }
  return bench::Now() - start;
}

}  // namespace

int main() {
  const unsigned count = bench::EnvCount("BENCH_FENNICK_MESHES", 5000);
  CGameDataSet* set = bench::StartDataSet("fennick_load");
  if (!set) return 1;
  Loop(count);  // the files into the system's cache for both sides
  double loop = 1e9, ours = 1e9;
  for (int round = 0; round < 2; ++round) {
    const double l = Loop(count);
    if (l < loop) loop = l;
    set->Release();  // a fresh data set for each round: no record left
    if (!set->Init(bench::Env("BENCH_FENNICK_FOLDER").c_str(), nullptr)) {
      std::printf("fennick_load: the data set failed to start again\n");
      return 1;
    }
    const double o = Ours(set, count);
    if (o < 0) {
      std::printf("fennick_load: loading failed\n");
      bench::StopDataSet(set);
      return 1;
    }
    if (o < ours) ours = o;
  }
  bench::StopDataSet(set);
  std::printf("info fennick_load meshes %u ours_s %.3f loop_s %.3f\n", count, ours, loop);
  std::printf("ratio fennick_load %.3f goal 0.8\n", loop / ours);
  return 0;
}
