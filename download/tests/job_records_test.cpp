// Job records and counters shared by the worker and the connection threads.
#include <windows.h>

#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "down_job.h"

namespace {

// Each thread builds 200 file records and 200 part records with no job or owner, keeping every
// number it sees. Part numbers are negated so they share one set with file numbers without
// clashing. The check needs 4 × 200 × 2 = 1600 distinct values, so a number handed out twice on
// any thread makes the count fall short.
TEST(JobRecords, RecordNumbersStayUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int>> numbers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&numbers, t] {
      for (int i = 0; i < kEach; ++i) {
        down::FileRecord file;
        down::PartRecord part(file, nullptr, nullptr);
        numbers[t].push_back(file.number);
        numbers[t].push_back(-part.partNumber);  // parts count apart from files
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int> all;
  for (const auto& list : numbers) all.insert(list.begin(), list.end());
  EXPECT_EQ(static_cast<size_t>(2 * kThreads * kEach), all.size());
}

// Four threads each add 10000 chunks of 3 bytes, then one call takes back 2: 4 × 10000 × 3 − 2 =
// 119998. Any update lost between threads would leave done below that.
TEST(JobRecords, ByteCounterAddsEveryChunkFromManyThreads) {
  down::LockedProgress counters;
  constexpr int kThreads = 4;
  constexpr int kChunks = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&counters] {
      for (int i = 0; i < kChunks; ++i) down::CountBytes(3, &counters);
    });
  }
  for (auto& thread : threads) thread.join();
  down::CountBytes(-2, &counters);  // bytes taken back
  EXPECT_EQ(int64_t{3} * kThreads * kChunks - 2, counters.block.done);
  EXPECT_EQ(-1, counters.block.total);  // unknown until the worker sets it
}

// The stopper wakes the waiter after about 50 ms. A true result well under 1000 ms of a 5000 ms
// sleep shows that RequestStop ends SleepUnlessStopped early rather than letting the time run out.
TEST(JobRecords, ListJobStartsStoppableAndNotStopped) {
  down::CDownNN job(12, down::kPlayPolicy);
  EXPECT_EQ(12, job.Id());
  EXPECT_EQ(down::kJobList, job.kind);
  EXPECT_EQ(2, job.partsPerFile);
  EXPECT_FALSE(job.StopRequested());
  const DWORD before = GetTickCount();
  std::thread stopper([&job] {
    Sleep(50);
    job.RequestStop();
  });
  EXPECT_TRUE(job.SleepUnlessStopped(5000));  // woken by the stop, not by the time
  stopper.join();
  EXPECT_LT(GetTickCount() - before, 1000u);
  EXPECT_TRUE(job.StopRequested());
}

}  // namespace
