// corvath stand-in: job order, waiting jobs, exigence 1, descriptors,
// Destroy, and the per-thread value.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "corvath.h"
#include "engine_test_controls.h"

namespace {

// What the jobs of one test did, in order: "L<name>" for a Load, "R<name>"
// for a release (with the releasing thread).
struct Record {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  // Filled under lock in CorvathRelease before the matching "R" event is added, so a test that has
  // seen the event also sees the thread.
  std::vector<DWORD> releaseThreads;

  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock);
    events.push_back(event);
    changed.notify_all();
  }
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
  // Waits at most 10 s and returns false on timeout, so an ASSERT fails instead of hanging the
  // run.
  bool WaitFor(const std::string& event) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] {
      for (const std::string& e : events)
        if (e == event) return true;
      return false;
    });
  }
};

// Frees itself in CorvathRelease, so each FakeJob is released exactly once and is not touched
// afterwards.
class FakeJob final : public IDataObj {
 public:
  FakeJob(Record* record, std::string name, uint32_t exigence = 2) : record_(record), name_(std::move(name)), exigence_(exigence) {}

  uint32_t GetType() override { return 99; }
  int64_t GetID() override { return 0; }
  // Records the loading thread. With holdLoad_ set, it signals WaitLoadStarted and then blocks
  // until ReleaseLoad, which keeps the data thread busy for as long as a test needs.
  void Load(bool) override {
    loadThread_ = GetCurrentThreadId();
    record_->Add("L" + name_);
    if (holdLoad_) {
      std::unique_lock<std::mutex> hold(lock_);
      loadStarted_ = true;
      changed_.notify_all();
      changed_.wait(hold, [&] { return !holdLoad_; });
    }
  }
  uint32_t GetExigence() override { return exigence_; }
  void CorvathRelease() override {
    {
      std::lock_guard<std::mutex> hold(record_->lock);
      record_->releaseThreads.push_back(GetCurrentThreadId());
    }
    record_->Add("R" + name_);
    delete this;
  }
  void LoadFinish() override {}
  // Counts every call. The first call moves recordOnPrepare_ into pending_, so PopNetResReqDesc
  // finds nothing before the thread has asked Prepared.
  bool Prepared() override {
    ++asked_;
    if (!recordOnPrepare_.empty()) {
      std::lock_guard<std::mutex> hold(lock_);
      for (const tagNetResReqDesc& d : recordOnPrepare_) pending_.push_back(d);
      recordOnPrepare_.clear();
    }
    return prepared_.load();
  }
  // Hands descriptors out first in, first out.
  bool PopNetResReqDesc(tagNetResReqDesc& desc) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (pending_.empty()) return false;
    desc = pending_.front();
    pending_.erase(pending_.begin());
    return true;
  }

  // Atomic because the test thread flips it while the data thread reads it.
  std::atomic<bool> prepared_{true};
  std::atomic<int> asked_{0};
  DWORD loadThread_ = 0;
  // Not locked when read in Prepared, so it is filled only before AddJob.
  std::vector<tagNetResReqDesc> recordOnPrepare_;  // set before the job is added
  bool holdLoad_ = false;
  bool loadStarted_ = false;
  std::mutex lock_;
  std::condition_variable changed_;

  void WaitLoadStarted() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return loadStarted_; });
  }
  void ReleaseLoad() {
    std::lock_guard<std::mutex> hold(lock_);
    holdLoad_ = false;
    changed_.notify_all();
  }

 private:
  Record* record_;
  std::string name_;
  uint32_t exigence_;
  std::vector<tagNetResReqDesc> pending_;
};

// Stores the thread each hook ran on, so tests can compare it with the data thread and the caller.
struct Callback final : IThreadExitCallback {
  std::atomic<DWORD> startThread{0};
  std::atomic<DWORD> exitThread{0};
  void OnThreadStart() override { startThread = GetCurrentThreadId(); }
  void OnThreadExit() override { exitThread = GetCurrentThreadId(); }
};

// Polls every 1 ms for at most 10 s; returns false on timeout.
template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class CorvathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = CorvathAllocTLSKey();
    thread_ = CorvathCreateNew(key_, 1);
    // Set before any test calls Start, so OnThreadStart is seen on the first run.
    thread_->SetThreadCallback(&callback_);
  }
  void TearDown() override {
    // thread_ is null when a test has already destroyed the thread itself.
    if (thread_) thread_->Destroy();
    CorvathFreeTLSKey(key_);
  }
  std::vector<IDataObj*> PopAll() {
    std::vector<IDataObj*> jobs;
    while (IDataObj* job = thread_->PopFinishedJob()) jobs.push_back(job);
    return jobs;
  }

  unsigned long key_ = 0;
  ICorvathThread* thread_ = nullptr;
  Callback callback_;
  Record record_;
};

// Jobs are added before Start, so the queue order is fixed. The unprepared w stays queued while a
// and b load past it in order.
TEST_F(CorvathTest, JobsRunFirstInFirstOutAndAWaitingJobBlocksNoOne) {
  auto* waiting = new FakeJob(&record_, "w");
  waiting->prepared_ = false;
  auto* a = new FakeJob(&record_, "a");
  auto* b = new FakeJob(&record_, "b");
  thread_->AddJob(waiting);
  thread_->AddJob(a);
  thread_->AddJob(b);
  thread_->Start(0);
  ASSERT_TRUE(record_.WaitFor("Lb"));
  EXPECT_EQ(record_.Events(), (std::vector<std::string>{"La", "Lb"}));
  // The unprepared job is asked Prepared again on later passes, not dropped.
  ASSERT_TRUE(WaitUntil([&] { return waiting->asked_ >= 3; }));  // asked again pass after pass
  // A queued job that cannot run yet keeps the thread from being idle.
  EXPECT_FALSE(thread_->IsIdle());
  EXPECT_EQ(thread_->PopFinishedJob(), a);
  EXPECT_TRUE(thread_->HasFinishedJobs());
  EXPECT_EQ(thread_->PopFinishedJob(), b);
  EXPECT_FALSE(thread_->HasFinishedJobs());
  waiting->prepared_ = true;
  ASSERT_TRUE(record_.WaitFor("Lw"));
  ASSERT_TRUE(WaitUntil([&] { return thread_->IsIdle(); }));
  EXPECT_EQ(PopAll(), (std::vector<IDataObj*>{waiting}));
  // Jobs are released only after they have been popped, because release deletes them.
  for (FakeJob* job : {a, b, waiting}) job->CorvathRelease();
  EXPECT_NE(callback_.startThread.load(), 0u);
  EXPECT_NE(callback_.startThread.load(), GetCurrentThreadId());
}

TEST_F(CorvathTest, DescriptorsReachTheThreadAfterPrepared) {
  int status = 0;
  auto* job = new FakeJob(&record_, "d");
  job->prepared_ = false;
  job->recordOnPrepare_ = {tagNetResReqDesc{job, &status, nullptr, 1, &status},
                           tagNetResReqDesc{job, nullptr, &status, 1, &status}};
  tagNetResReqDesc desc{};
  thread_->AddJob(job);
  // Before Start, Prepared was never called, so nothing has been moved to pending_.
  EXPECT_FALSE(thread_->PopNetResReqDesc(desc));  // not asked yet: nothing recorded
  thread_->Start(0);
  // The test expects the descriptors to be at the thread once Prepared has been asked twice.
  ASSERT_TRUE(WaitUntil([&] { return job->asked_ >= 2; }));
  ASSERT_TRUE(thread_->PopNetResReqDesc(desc));
  // Descriptors come out in recorded order: the first carries deque and count, the second carries
  // package.
  EXPECT_EQ(desc.deque, &status);
  EXPECT_EQ(desc.count, 1);
  ASSERT_TRUE(thread_->PopNetResReqDesc(desc));
  EXPECT_EQ(desc.package, &status);
  EXPECT_FALSE(thread_->PopNetResReqDesc(desc));
  job->prepared_ = true;
  ASSERT_TRUE(record_.WaitFor("Ld"));
  ASSERT_TRUE(WaitUntil([&] { return thread_->HasFinishedJobs(); }));
  thread_->PopFinishedJob()->CorvathRelease();
}

// slow holds the data thread in Load so that q and u pile up. AddJob for the exigence-1 job runs
// on another thread, because the test expects it to return only after u has loaded.
TEST_F(CorvathTest, ExigenceOneRunsNextAndComesBackFromAddJob) {
  thread_->Start(0);
  auto* slow = new FakeJob(&record_, "slow");
  slow->holdLoad_ = true;
  thread_->AddJob(slow);
  slow->WaitLoadStarted();
  auto* queued = new FakeJob(&record_, "q");
  thread_->AddJob(queued);
  auto* urgent = new FakeJob(&record_, "u", 1);
  IDataObj* returned = nullptr;
  std::thread adder([&] { returned = thread_->AddJob(urgent); });
  // Three jobs are counted: slow still loading, q queued, and u at AddJob.
  ASSERT_TRUE(WaitUntil([&] { return thread_->GetJobCount() == 3; }));  // running, queued, urgent
  slow->ReleaseLoad();
  adder.join();
  EXPECT_EQ(returned, urgent);
  // The urgent job loads on the data thread, not on the adding thread.
  EXPECT_EQ(urgent->loadThread_, CorvathTest_ThreadId(thread_));
  ASSERT_TRUE(record_.WaitFor("Lq"));
  // u loads before q although it was added later.
  EXPECT_EQ(record_.Events(), (std::vector<std::string>{"Lslow", "Lu", "Lq"}));
  ASSERT_TRUE(WaitUntil([&] { return thread_->IsIdle(); }));
  // u came back through AddJob, so it does not reach the finished list.
  EXPECT_EQ(PopAll(), (std::vector<IDataObj*>{slow, queued}));  // the urgent job is not handed back twice
  for (FakeJob* job : {slow, queued, urgent}) job->CorvathRelease();
}

TEST_F(CorvathTest, UnpreparedExigenceOneGivesNullAndWaitsLikeAnyJob) {
  thread_->Start(0);
  auto* urgent = new FakeJob(&record_, "u", 1);
  urgent->prepared_ = false;
  // An exigence-1 job that is not prepared makes AddJob return null at once; the job stays queued
  // like any other.
  EXPECT_EQ(thread_->AddJob(urgent), nullptr);
  EXPECT_FALSE(thread_->IsIdle());
  EXPECT_EQ(thread_->GetJobCount(), 1);
  urgent->prepared_ = true;
  ASSERT_TRUE(record_.WaitFor("Lu"));
  ASSERT_TRUE(WaitUntil([&] { return thread_->HasFinishedJobs(); }));
  EXPECT_EQ(thread_->PopFinishedJob(), urgent);
  urgent->CorvathRelease();
}

// fin is finished but not popped, run is blocked in Load, and wait is unprepared, so Destroy meets
// one job in each state while paused.
TEST_F(CorvathTest, DestroyLetsLoadFinishAndReleasesHeldJobsOnTheCaller) {
  thread_->Start(0);
  auto* running = new FakeJob(&record_, "run");
  running->holdLoad_ = true;
  auto* waiting = new FakeJob(&record_, "wait");
  waiting->prepared_ = false;
  auto* finished = new FakeJob(&record_, "fin");
  thread_->AddJob(finished);
  ASSERT_TRUE(WaitUntil([&] { return thread_->HasFinishedJobs(); }));
  thread_->AddJob(running);
  running->WaitLoadStarted();
  thread_->AddJob(waiting);
  thread_->Pause(true);
  EXPECT_EQ(CorvathTest_PauseCount(thread_), 1);
  const DWORD dataThread = CorvathTest_ThreadId(thread_);
  std::thread letGo([&] {
    // The delay makes Destroy start while Load is still blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // Destroy must wait for the Load
    running->ReleaseLoad();
  });
  thread_->Destroy();
  thread_ = nullptr;
  letGo.join();
  EXPECT_EQ(callback_.exitThread.load(), dataThread);
  std::vector<std::string> events = record_.Events();
  // Two loads and then three releases; the releases may come in any order, so they are sorted
  // before comparing.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], "Lfin");
  EXPECT_EQ(events[1], "Lrun");
  // Every job it held is released, on the caller's thread.
  std::sort(events.begin() + 2, events.end());
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()),
            (std::vector<std::string>{"Rfin", "Rrun", "Rwait"}));
  // Every release ran on the thread that called Destroy.
  for (DWORD t : record_.releaseThreads) EXPECT_EQ(t, GetCurrentThreadId());
}

TEST_F(CorvathTest, ValuesUnderTheKeyArePerThread) {
  CorvathSetAppID(key_, 5);
  EXPECT_EQ(CorvathGetAppID(key_), 5u);
  uintptr_t seenElsewhere = 1;
  // A fresh thread sees 0 under the key, not the caller's 5.
  std::thread([&] { seenElsewhere = CorvathGetAppID(key_); }).join();
  EXPECT_EQ(seenElsewhere, 0u);
  // Fails before Start, when there is no data thread to set.
  EXPECT_FALSE(CorvathTest_SetAppIDOnThread(thread_, key_, 9));  // not started
  thread_->Start(0);
  ASSERT_TRUE(CorvathTest_SetAppIDOnThread(thread_, key_, 9));
  // Setting the data thread's value leaves the caller's value unchanged.
  EXPECT_EQ(CorvathGetAppID(key_), 5u);
  // A job on the data thread sees the value stored there.
  struct Probe final : IDataObj {
    unsigned long key;
    std::atomic<uintptr_t> seen{0};
    std::atomic<bool> done{false};
    uint32_t GetType() override { return 99; }
    int64_t GetID() override { return 0; }
    void Load(bool) override { seen = CorvathGetAppID(key); done = true; }
    uint32_t GetExigence() override { return 2; }
    void CorvathRelease() override {}
    void LoadFinish() override {}
    bool Prepared() override { return true; }
    bool PopNetResReqDesc(tagNetResReqDesc&) override { return false; }
  } probe;
  probe.key = key_;
  thread_->AddJob(&probe);
  ASSERT_TRUE(WaitUntil([&] { return probe.done.load(); }));
  EXPECT_EQ(probe.seen.load(), 9u);
  ASSERT_TRUE(WaitUntil([&] { return thread_->HasFinishedJobs(); }));
  EXPECT_EQ(thread_->PopFinishedJob(), &probe);
}

}  // namespace
