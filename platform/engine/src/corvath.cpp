// corvath stand-in: per-thread values on a TLS key and data threads that run
// loading jobs the way the data set relies on.
//   - Jobs run first in first out. A job whose Prepared answers false goes to
//     the back and is asked again on the next pass; it never blocks the others.
//   - The descriptors a job recorded are moved into the thread's list right
//     after its Prepared returned, on the data thread.
//   - A job of exigence 1 runs next while AddJob waits; AddJob returns it when
//     its Load ran, else null (the job then waits like any other).
//   - IsIdle counts queued, waiting and running jobs (not finished ones).
//   - Pause is only recorded.
//   - Destroy lets a running Load finish, ends the thread (which calls
//     OnThreadExit on itself), then calls CorvathRelease on every job it still
//     holds, on the caller's thread; a call on the thread afterwards faults.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "corvath.h"
#include "engine_test_controls.h"

namespace {

// How long an idle pass sleeps while some job waits for its Prepared.
constexpr std::chrono::milliseconds kRetryInterval{2};

// The thread number CorvathCreateNew refuses (CorvathTest_RefuseCreation); 0: none.
std::atomic<int> g_refusedNumber{0};

class DataThread final : public ICorvathThread {
 public:
  explicit DataThread(int number) : number_(number) {}

  // The memory is filled before it is freed, as a checking heap does: a call
  // through a pointer kept past Destroy faults instead of reading stale state.
  static void operator delete(void* memory, size_t size) {
    std::memset(memory, 0xDD, size);
    ::operator delete(memory);
  }

  void Destroy() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::vector<IDataObj*> held;
    for (IDataObj* job : queue_) held.push_back(job);
    for (IDataObj* job : finished_) held.push_back(job);
    queue_.clear();
    finished_.clear();
    for (IDataObj* job : held) job->CorvathRelease();
    delete this;
  }

  void Start(int) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (started_ || stop_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
  }

  void Pause(bool) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++pauseCount_;
  }

  IDataObj* PopFinishedJob() override {
    std::lock_guard<std::mutex> hold(lock_);
    if (finished_.empty()) return nullptr;
    IDataObj* job = finished_.front();
    finished_.pop_front();
    return job;
  }

  IDataObj* AddJob(IDataObj* job) override {
    if (!job) return nullptr;
    const bool urgent = job->GetExigence() == 1;
    std::unique_lock<std::mutex> hold(lock_);
    if (!urgent || !started_ || stop_) {
      queue_.push_back(job);
      changed_.notify_all();
      return nullptr;
    }
    changed_.wait(hold, [&] { return urgent_ == nullptr || stop_; });
    if (stop_) {
      queue_.push_back(job);
      return nullptr;
    }
    urgent_ = job;
    urgentDone_ = false;
    urgentResult_ = nullptr;
    changed_.notify_all();
    changed_.wait(hold, [&] { return urgentDone_; });
    return urgentResult_;
  }

  bool IsIdle() override {
    std::lock_guard<std::mutex> hold(lock_);
    return queue_.empty() && urgent_ == nullptr && running_ == 0;
  }

  bool HasFinishedJobs() override {
    std::lock_guard<std::mutex> hold(lock_);
    return !finished_.empty();
  }

  int GetJobCount() override {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(queue_.size()) + running_ + (urgent_ ? 1 : 0);
  }

  void SetThreadCallback(IThreadExitCallback* callback) override {
    std::lock_guard<std::mutex> hold(lock_);
    callback_ = callback;
  }

  bool PopNetResReqDesc(tagNetResReqDesc& desc) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (descriptors_.empty()) return false;
    desc = descriptors_.front();
    descriptors_.pop_front();
    return true;
  }

  // Test controls.
  bool SetAppIDOnThread(unsigned long key, uintptr_t value) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!started_ || stop_ || exited_) return false;
    appIdPending_ = true;
    appIdKey_ = key;
    appIdValue_ = value;
    changed_.notify_all();
    changed_.wait(hold, [&] { return !appIdPending_ || exited_; });
    return !appIdPending_;
  }
  int PauseCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return pauseCount_;
  }
  uint32_t ThreadId() const { return threadId_; }

 private:
  // Asks one job; loads it when it is prepared. Called with the lock held;
  // leaves it and takes it again. Returns whether the job was loaded.
  bool RunJob(std::unique_lock<std::mutex>& hold, IDataObj* job) {
    ++running_;
    hold.unlock();
    const bool prepared = job->Prepared();
    std::vector<tagNetResReqDesc> recorded;
    tagNetResReqDesc desc;
    while (job->PopNetResReqDesc(desc)) recorded.push_back(desc);
    if (prepared) job->Load(false);
    hold.lock();
    descriptors_.insert(descriptors_.end(), recorded.begin(), recorded.end());
    --running_;
    return prepared;
  }

  void Run() {
    threadId_ = GetCurrentThreadId();
    IThreadExitCallback* callback;
    {
      std::lock_guard<std::mutex> hold(lock_);
      callback = callback_;
    }
    if (callback) callback->OnThreadStart();
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
      if (appIdPending_) {
        CorvathSetAppID(appIdKey_, appIdValue_);
        appIdPending_ = false;
        changed_.notify_all();
        continue;
      }
      if (urgent_) {
        IDataObj* job = urgent_;
        const bool loaded = RunJob(hold, job);
        if (loaded) {
          urgentResult_ = job;
        } else {
          queue_.push_back(job);
        }
        urgent_ = nullptr;
        urgentDone_ = true;
        changed_.notify_all();
        continue;
      }
      bool loadedAny = false;
      for (size_t n = queue_.size(); n > 0 && !stop_ && !urgent_ && !appIdPending_; --n) {
        IDataObj* job = queue_.front();
        queue_.pop_front();
        if (RunJob(hold, job)) {
          finished_.push_back(job);
          loadedAny = true;
        } else {
          queue_.push_back(job);
        }
      }
      if (loadedAny || stop_ || urgent_ || appIdPending_) continue;
      if (queue_.empty()) {
        changed_.wait(hold);
      } else {
        changed_.wait_for(hold, kRetryInterval);
      }
    }
    exited_ = true;
    changed_.notify_all();
    hold.unlock();
    if (callback) callback->OnThreadExit();
  }

  const int number_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::thread thread_;
  bool started_ = false;
  bool stop_ = false;
  bool exited_ = false;
  IThreadExitCallback* callback_ = nullptr;
  std::deque<IDataObj*> queue_;       // queued and waiting jobs, in asking order
  std::deque<IDataObj*> finished_;    // loaded, not yet popped
  std::deque<tagNetResReqDesc> descriptors_;
  int running_ = 0;
  IDataObj* urgent_ = nullptr;        // an exigence-1 job AddJob waits for
  bool urgentDone_ = false;
  IDataObj* urgentResult_ = nullptr;
  int pauseCount_ = 0;
  bool appIdPending_ = false;
  unsigned long appIdKey_ = 0;
  uintptr_t appIdValue_ = 0;
  std::atomic<uint32_t> threadId_{0};
};

}  // namespace

CORVATH_API unsigned long CorvathAllocTLSKey() { return TlsAlloc(); }

CORVATH_API void CorvathSetAppID(unsigned long key, uintptr_t value) {
  TlsSetValue(key, reinterpret_cast<void*>(value));
}

CORVATH_API uintptr_t CorvathGetAppID(unsigned long key) { return reinterpret_cast<uintptr_t>(TlsGetValue(key)); }

CORVATH_API void CorvathFreeTLSKey(unsigned long key) { TlsFree(key); }

CORVATH_API ICorvathThread* CorvathCreateNew(unsigned long, int number) {
  if (number != 0 && number == g_refusedNumber.load()) return nullptr;
  return new DataThread(number);
}

CORVATH_API bool CorvathTest_SetAppIDOnThread(ICorvathThread* thread, unsigned long key, uintptr_t value) {
  return thread && static_cast<DataThread*>(thread)->SetAppIDOnThread(key, value);
}

CORVATH_API int CorvathTest_PauseCount(ICorvathThread* thread) {
  return thread ? static_cast<DataThread*>(thread)->PauseCount() : 0;
}

CORVATH_API uint32_t CorvathTest_ThreadId(ICorvathThread* thread) {
  return thread ? static_cast<DataThread*>(thread)->ThreadId() : 0;
}

CORVATH_API void CorvathTest_RefuseCreation(int number) { g_refusedNumber = number; }
