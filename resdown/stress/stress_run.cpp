/*
 * Drives one request-queue object for a set time with random work from the main thread and a side
 * thread, while random pass actions decide each request's outcome. Every break of the contract
 * goes to a shared Checker, which keeps the count and the first text. The main thread pushes,
 * prioritizes, clears and pops. The side thread alternates StopAll and RunDownloadsNow. A drain
 * then runs passes until each request is either handed back or cleared. A final Uninit under load
 * checks that no callback reaches an item or listener afterwards and that no started thread is
 * left.
 */
#include "stress_run.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "request_queue.h"

namespace resdown_stress {

namespace {

constexpr int kCategories = 4;
constexpr size_t kNames = 6;

// Collects violations from every thread.
class Checker {
 public:
  // Counts every violation but keeps only the first text. The lock is needed because the object's
  // worker threads report here as well as the main thread.
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (violations_++ == 0) first_ = what;
  }
  int violations() {
    std::lock_guard<std::mutex> hold(mutex_);
    return violations_;
  }
  std::string first() {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_;
  }
  // Set by the run right after Uninit returns; from then on any item or listener callback counts
  // as a violation.
  std::atomic<bool> uninitDone{false};

 private:
  std::mutex mutex_;
  int violations_ = 0;
  std::string first_;
};

class StressItem final : public IQ7NetResReqItem {
 public:
  StressItem(Checker& checker, std::string name, int category, uint64_t serial)
      : category(category), serial(serial), checker_(checker), name_(std::move(name)) {}
  const char* GetName() override { return Touch(name_.c_str()); }
  // Codes 0 to 2 pass; any other code is recorded through Bad, whose empty return only feeds
  // Touch.
  void SetResult(int code) override { Touch(code >= 0 && code <= 2 ? "" : Bad("result out of range")); }
  void OnDownloadBegin(CDataQueue*, const char*) override { Touch(""); }
  void OnDownloadProgress(CDataQueue*, unsigned int, unsigned int) override { Touch(""); }
  void OnDownloadEnd(CDataQueue*, const char*, int) override { Touch(""); }
  // The object must never call this itself, so any call is a violation.
  void NotifyPopped() override { Bad("NotifyPopped called by the library"); }

  const int category;
  const uint64_t serial;  // push order within the run
  // Each should end at most 1, and never both nonzero: a request is either handed back once or
  // cleared once.
  std::atomic<int> popped{0};
  std::atomic<int> cleared{0};

 private:
  const char* Touch(const char* value) {
    if (checker_.uninitDone.load()) checker_.Fail("item callback after Uninit");
    return value;
  }
  const char* Bad(const char* what) {
    checker_.Fail(what);
    return "";
  }
  Checker& checker_;
  std::string name_;
};

class StressListener final : public IQ7NetResCategoryListener, public IQ7NetResListener {
 public:
  explicit StressListener(Checker& checker) : checker_(checker) {}
  void OnNetConnect(CDataQueue*) override { Touch(); }
  void OnCheckListFailed(CDataQueue*) override { Touch(); }
  void OnNetError(CDataQueue*, int code, const char*) override {
    Touch();
    // Any code other than 2 counts as a violation.
    if (code != 2) checker_.Fail("net error code");
  }
  void OnNetStopped(CDataQueue*) override { Touch(); }
  void OnDownloadBatch(CDataQueue*) override { Touch(); }
  void OnVerifyFilePrepared(bool) override { Touch(); }

 private:
  void Touch() {
    if (checker_.uninitDone.load()) checker_.Fail("listener callback after Uninit");
  }
  Checker& checker_;
};

class QuietHost final : public resdown::IResDownHost {
 public:
  void InstallCrashFilter() override {}
  void OpenDebugLog() override {}
  void WriteLog(const char*) override {}
  void DebugOutput(const char*) override {}
  bool FileExists(const char*) override { return false; }
  // Every key reads as "1" when out has room for it and its terminator.
  void ReadConfigText(const char*, const char*, char* out, size_t outSize) override {
    if (outSize > 1) {
      out[0] = '1';
      out[1] = '\0';
    }
  }
  void BeginNetworkUse() override {}
  void EndNetworkUse() override {}
};

// Random answers; a download may take a little while and ends early on a stop.
class RandomActions final : public resdown::IPassActions {
 public:
  explicit RandomActions(uint32_t seed) : random_(seed) {}
  void ResetLists() override {}
  // Failure rates: the check list fails one time in 4, a pass start one in 10, and a server
  // listing one in 5.
  bool PrepareCheckList(const std::string&, const char*) override { return Draw(4) != 0; }
  bool BeginPass(const std::string&) override { return Draw(10) != 0; }
  bool ServerListNames(const std::string&) override { return Draw(5) != 0; }
  resdown::DiffLookup LookUpDifference(const std::string& name, resdown::PackageRef& record) override {
    record.name = name;
    record.id = 3;
    // A draw of 0 to 2 picks the lookup outcome, so all three switch branches of the worker get
    // reached.
    return static_cast<resdown::DiffLookup>(Draw(3));
  }
  int DownloadPackage(const resdown::PackageDownload& download) override {
    // Reports progress before waiting, so item progress callbacks run during passes too.
    if (download.context != nullptr) download.context->ReportDownloadProgress(download.context->name().c_str(), 1, 2);
    std::unique_lock<std::mutex> hold(mutex_);
    // stop_ is reset for each download, so a StopDownload that arrives while no download waits has
    // no effect on the next one.
    stop_ = false;
    running_ = true;
    const int wait = static_cast<int>(random_() % 3);
    // Waits 0 to 2 ms, or less when StopDownload sets stop_ and notifies.
    stopped_.wait_for(hold, std::chrono::milliseconds(wait), [this] { return stop_; });
    running_ = false;
    if (stop_) return resdown::kDownloadStopped;
    static const int kValues[] = {resdown::kDownloadComplete, resdown::kDownloadFailed, resdown::kDownloadNotMade,
                                  7};
    return kValues[random_() % 4];
  }
  bool ExtractAndPlace(const resdown::PackageRef&, const std::string&) override { return Draw(4) != 0; }
  void RecordPlaced(const resdown::PackageRef&, const std::string&) override {}
  void EndRequest() override {}
  void StopDownload() override {
    std::lock_guard<std::mutex> hold(mutex_);
    // Only a waiting download is marked stopped; the notify wakes it at once.
    if (running_) stop_ = true;
    stopped_.notify_all();
  }

 private:
  // The generator is shared by the worker, check-list and stop threads, so every draw takes the
  // mutex.
  uint32_t Draw(uint32_t bound) {
    std::lock_guard<std::mutex> hold(mutex_);
    return random_() % bound;
  }
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::mt19937 random_;
  bool running_ = false;
  bool stop_ = false;
};

class ClearedRecorder final : public resdown::IClearedRequestSink {
 public:
  explicit ClearedRecorder(Checker& checker) : checker_(checker) {}
  void OnRequestCleared(CDataQueue*, IQ7NetResReqItem* item) override {
    auto* stress = static_cast<StressItem*>(item);
    // The sink runs with the object's buffer lock held, so it only reads and bumps the item's
    // counters.
    if (stress->cleared.fetch_add(1) != 0) checker_.Fail("request cleared twice");
    if (stress->popped.load() != 0) checker_.Fail("request cleared after it came back");
  }

 private:
  Checker& checker_;
};

}  // namespace

StressResult RunStress(uint32_t seed, double seconds) {
  Checker checker;
  QuietHost host;
  RandomActions actions(seed);
  ClearedRecorder clearedRecorder(checker);
  StressListener listener(checker);
  resdown::ObjectOptions options;
  options.categoryPauseMs = 0;
  options.clearedSink = &clearedRecorder;
  auto net = std::make_unique<resdown::Q7NetResDown>(host, actions, options);
  net->Init("root", &listener);

  std::vector<CDataQueue*> queues;
  // Every category is named "server" with ids 1 to 4; queues[i] is the handle that
  // StressItem::category i refers to.
  for (int i = 0; i < kCategories; ++i) queues.push_back(net->AddCategory("server", i + 1, &listener));
  std::vector<std::unique_ptr<StressItem>> items;  // owned here; the object only holds pointers
  std::map<CDataQueue*, uint64_t> lastPopped;      // per category: serial of the last request handed back
  uint64_t serial = 0;
  StressResult result;

  auto popPhase = [&] {
    // After Uninit the lock slot returns false, so the phase does nothing.
    if (!net->LockPopBuffer()) return;
    for (CDataQueue* q : queues) {
      while (IQ7NetResReqItem* raw = net->PopReq(q)) {
        auto* item = static_cast<StressItem*>(raw);
        if (queues[item->category] != q) checker.Fail("request came back through another category");
        if (item->popped.fetch_add(1) != 0) checker.Fail("request handed back twice");
        if (item->cleared.load() != 0) checker.Fail("cleared request handed back");
        uint64_t& last = lastPopped[q];
        // Serials grow across the whole run, so within one category they must not fall. For
        // example, 3 then 7 passes, but a later 5 fails.
        if (item->serial < last) checker.Fail("requests of a category came back out of order");
        last = item->serial;
        ++result.popped;
      }
    }
    net->UnLockPopBuffer();
  };
  auto pushPhase = [&](std::mt19937& random, int count) {
    net->LockPushBuffer();
    for (int i = 0; i < count; ++i) {
      const int category = static_cast<int>(random() % kCategories);
      items.push_back(std::make_unique<StressItem>(checker, "p" + std::to_string(random() % kNames) + ".7z",
                                                   category, ++serial));
      net->PushReq(queues[category], items.back().get());
      ++result.pushed;
    }
    net->UnLockPushBuffer();
  };

  std::atomic<bool> stopSide{false};
  std::thread side([&] {  // StopAll and RunDownloadsNow from another client thread
    // XOR with a constant gives the side thread its own stream that the same seed still repeats.
    std::mt19937 random(seed ^ 0x5bd1e995u);
    while (!stopSide.load()) {
      if (random() % 2) {
        net->StopAll(0);
      } else {
        net->RunDownloadsNow(0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
  });

  std::mt19937 random(seed);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Weights: 2 in 6 push, 1 in 6 prioritize, 1 in 6 may clear (and then clears one time in 4),
    // and 2 in 6 pop.
    switch (random() % 6) {
      case 0:
      case 1:
        pushPhase(random, 1 + static_cast<int>(random() % 3));
        break;
      case 2:
        net->PrioritizeCategory(queues[random() % kCategories]);
        break;
      case 3:
        if (random() % 4 == 0) net->ClearCategory(queues[random() % kCategories]);
        break;
      default:
        popPhase();
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 500));
  }
  stopSide.store(true);
  side.join();

  // Drain: without clears, every request left comes back.
  auto outstanding = [&] {
    size_t open = 0;
    for (const auto& item : items) open += (item->popped.load() == 0 && item->cleared.load() == 0);
    return open;
  };
  // No clears happen here and the side thread has stopped, so each round's pass and pop should
  // shrink the open count. The 2000 rounds only bound the loop if it does not.
  for (int round = 0; round < 2000 && outstanding() != 0; ++round) {
    net->LockPushBuffer();
    net->UnLockPushBuffer();
    net->RunDownloadsNow(0);
    popPhase();
  }
  if (outstanding() != 0) checker.Fail(std::to_string(outstanding()) + " requests neither returned nor cleared");
  for (const auto& item : items) result.cleared += item->cleared.load();

  // Uninit while work is under way: nothing reaches the client afterwards.
  pushPhase(random, 8);
  net->StopAll(0);
  net->Uninit();
  checker.uninitDone.store(true);
  // Uninit must have joined every thread it started.
  if (net->LiveThreadCount() != 0) checker.Fail("threads left after Uninit");
  // Calls after Uninit must raise no callbacks; uninitDone is already set, so any callback counts
  // as a violation.
  net->LockPushBuffer();
  net->UnLockPushBuffer();
  net->RunDownloadsNow(0);
  // Destruction after Uninit is the last call made on the object.
  net.reset();

  result.violations = checker.violations();
  result.firstViolation = checker.first();
  return result;
}

}  // namespace resdown_stress
