// QueryMesh on loaded meshes while the first data thread loads: M calls
// (1,000,000 in the full run) over N loaded ids (10,000), against std::map
// finds of the same ids in the same order with one TimeGetTime each (the
// last use a record keeps), under the same load. Best of two each.
//   BENCH_FENNICK_QUERY_IDS: N (mesh ids 1..N; scripts/bench makes their files)
//   BENCH_FENNICK_QUERIES: M
#include <windows.h>

#include <cstdio>
#include <map>
#include <vector>

#include "dataset_bench.h"

namespace {

// The ids in a fixed scattered order (a step prime to N).
std::vector<uint32_t> QueryOrder(unsigned ids, unsigned calls) {
  std::vector<uint32_t> order(calls);
  for (unsigned i = 0; i < calls; ++i) order[i] = static_cast<uint32_t>((static_cast<uint64_t>(i) * 7919u) % ids) + 1;
  return order;
}

double Ours(CGameDataSet* set, const std::vector<uint32_t>& order, unsigned* hits) {
  unsigned found = 0;
  const double start = bench::Now();
  for (uint32_t id : order) found += set->QueryMesh(id, 0, kKeepForever) != nullptr;
  const double took = bench::Now() - start;
  *hits = found;
  return took;
}

double Bare(std::map<uint32_t, MeshRecord>& records, const std::vector<uint32_t>& order, unsigned* hits) {
  unsigned found = 0;
  const double start = bench::Now();
  for (uint32_t id : order) {
    auto it = records.find(id);
    if (it == records.end()) continue;
    it->second.lastUse = TimeGetTime();
    found += it->second.mesh != nullptr;
  }
  const double took = bench::Now() - start;
  *hits = found;
  return took;
}

}  // namespace

int main() {
  const unsigned ids = bench::EnvCount("BENCH_FENNICK_QUERY_IDS", 10000);
  const unsigned calls = bench::EnvCount("BENCH_FENNICK_QUERIES", 1000000);
  CGameDataSet* set = bench::StartDataSet("fennick_query");
  if (!set) return 1;
  for (uint32_t id = 1; id <= ids; ++id) set->QueryMesh(id, 0, kKeepForever);
  std::map<uint32_t, MeshRecord> bareRecords;
  const double deadline = bench::Now() + 600;
  while (bareRecords.size() < ids && bench::Now() < deadline) {
    set->Process();
    for (uint32_t id = static_cast<uint32_t>(bareRecords.size()) + 1; id <= ids; ++id) {
      const MeshRecord* record = set->FindLoadedMesh(id);
      if (!record || !record->mesh) break;
      bareRecords[id] = *record;
    }
    Sleep(1);
  }
  if (bareRecords.size() < ids) {
    std::printf("fennick_query: loading failed (%u of %u)\n", static_cast<unsigned>(bareRecords.size()), ids);
    bench::StopDataSet(set);
    return 1;
  }

  // The first data thread loads for the rest of the run.
  bench::BusyLoadJob busy(ids);
  GameDataSet_LoadQ7DomainResource(&busy);
  while (!busy.loading) {
    set->Process();
    Sleep(1);
  }
  const std::vector<uint32_t> order = QueryOrder(ids, calls);
  double ours = 1e9, bare = 1e9;
  unsigned oursHits = 0, bareHits = 0;
  for (int round = 0; round < 2; ++round) {
    const double o = Ours(set, order, &oursHits);
    const double b = Bare(bareRecords, order, &bareHits);
    if (o < ours) ours = o;
    if (b < bare) bare = b;
  }
  busy.Stop();
  while (!busy.finished) {
    set->Process();
    Sleep(1);
  }
  bench::StopDataSet(set);
  if (oursHits != calls || bareHits != calls) {
    std::printf("fennick_query: failed: %u and %u of %u queries found their mesh\n", oursHits, bareHits, calls);
    return 1;
  }
  std::printf("info fennick_query calls %u ids %u ours_ns %.1f bare_ns %.1f\n", calls, ids, ours * 1e9 / calls,
              bare * 1e9 / calls);
  std::printf("ratio fennick_query %.3f goal 0.5\n", bare / ours);
  return 0;
}
