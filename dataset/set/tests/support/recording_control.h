// A network resource control for data-set tests: its core records what the
// data set asks of it (download items, waiting registrations, cancels,
// updates) and its category maps resource ids to packages the test chose.
// Packages are completed when the test says so, the way the real core does
// it: 2 is written through the status pointer once every package a job
// waits for is done.
//
// Game-thread use, except FindPackageOfResource, which the loading jobs call
// on the data threads (the map and the handles are guarded by one mutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "IQ7NetResControl.h"

namespace dataset_testing {

class RecordingControl : public IQ7NetResControl {
 public:
  struct Append {
    void* deque;
    void* package;
  };
  struct Waiting {
    void* deque;
    void* package;
    IDataObj* instance;
    int count;
    int* status;
  };

  RecordingControl() : category_(*this), core_(*this) {}

  // FindPackageOfResource finds resourceId in package (a number the test picks).
  void MapResource(uint32_t resourceId, int package) {
    std::lock_guard<std::mutex> hold(lock_);
    packageOfResource_[resourceId] = package;
  }

  // From now on the core's GetCategory gives null (a control torn down).
  void WithdrawCategory() { categoryWithdrawn_ = true; }

  IQ7NetResCore* Core() { return &core_; }

  // The fake handles of a package number: stable addresses owned by this object.
  void* DequeOf(int package) {
    std::lock_guard<std::mutex> hold(lock_);
    return &HandlesOf(package).deque;
  }
  void* PackageOf(int package) {
    std::lock_guard<std::mutex> hold(lock_);
    return &HandlesOf(package).package;
  }

  // Marks a package done and writes 2 (atomically) through the status pointer
  // of every waiting registration whose packages are all done; those
  // registrations end (a later CompletePackage does not write them again).
  void CompletePackage(int package) {
    void* handle = PackageOf(package);
    donePackages_.insert(handle);
    std::set<int*> blocked;
    for (const Registration& r : open_) {
      if (!donePackages_.count(r.package)) blocked.insert(r.status);
    }
    std::vector<Registration> stillOpen;
    std::set<int*> written;
    for (const Registration& r : open_) {
      if (blocked.count(r.status)) {
        stillOpen.push_back(r);
      } else if (written.insert(r.status).second) {
        __atomic_store_n(r.status, 2, __ATOMIC_SEQ_CST);
      }
    }
    open_.swap(stillOpen);
  }

  std::vector<Append> appends;
  std::vector<Waiting> waitings;
  std::vector<IDataObj*> cancels;
  int updates = 0;
  // Runs in every Update of the core (a download finishing as the core runs).
  std::function<void()> onUpdate;

  // IQ7NetResControl: only GetCore answers.
  bool Init(const char*, const char*, IQ7NetResCategoryListener*, IQ7NetResPackageSink*, IQ7NetResItemSink*,
            IQ7NetResListener*) override {
    return true;
  }
  void Uninit() override {}
  void ClearAll() override {}
  NetResDeque FindDeque(int) override { return nullptr; }
  CDataQueue* GetQueueByDeque(NetResDeque) override { return nullptr; }
  NetResDeque GetDequeByQueue(CDataQueue*) override { return nullptr; }
  CDataQueue* AddPersonalDeque(NetResDeque) override { return nullptr; }
  void PrioritizeCategory(CDataQueue*) override {}
  int GetDequeIdByQueue(CDataQueue*) override { return 0; }
  void QueueRequest(CDataQueue*, IQ7NetResReqItem*, bool) override {}
  bool StopAll() override { return false; }
  bool RunDownloadsNow() override { return false; }
  int GetDequeCount() override { return 0; }
  NetResDeque GetDeque(int) override { return nullptr; }
  NetResDeque GetDefaultDeque() override { return nullptr; }
  const char* GetDequeAlias(NetResDeque) override { return nullptr; }
  int GetPackageCount(NetResDeque) override { return 0; }
  const char* GetPackageAlias(NetResPackage) override { return nullptr; }
  NetResDeque GetPackageDeque(NetResPackage) override { return nullptr; }
  IQ7NetResCore* GetCore() override { return &core_; }
  void Release() override {}

 private:
  struct Handles {
    char deque;
    char package;
  };
  struct Registration {
    IDataObj* instance;
    void* package;
    int* status;
  };

  // Requires lock_.
  Handles& HandlesOf(int package) {
    std::unique_ptr<Handles>& slot = handles_[package];
    if (!slot) slot.reset(new Handles());
    return *slot;
  }

  class FakeCategory : public IQ7ResourceCategory {
   public:
    explicit FakeCategory(RecordingControl& owner) : owner_(owner) {}
    bool FindPackageOfResource(unsigned int resourceId, NetResPackageRef& out) override {
      std::lock_guard<std::mutex> hold(owner_.lock_);
      auto found = owner_.packageOfResource_.find(resourceId);
      if (found == owner_.packageOfResource_.end()) return false;
      Handles& h = owner_.HandlesOf(found->second);
      out.deque = &h.deque;
      out.package = &h.package;
      return true;
    }
    bool SetRoot(const char*) override { return true; }
    void Uninit() override {}
    bool Load(const char*) override { return true; }
    int GetDefinedDequeCount() override { return 0; }
    int GetDequeCount() override { return 0; }
    NetResDeque GetDeque(int) override { return nullptr; }
    NetResDeque GetDefaultDeque() override { return nullptr; }
    bool GetServerInfo(NetResDeque, const char*&, int&) override { return false; }
    const char* GetDequeAlias(NetResDeque) override { return nullptr; }
    int GetPackageCount(NetResDeque) override { return 0; }
    NetResPackage GetPackage(NetResDeque, int) override { return nullptr; }
    const char* GetPackageName(NetResPackage) override { return nullptr; }
    const char* GetPackageAlias(NetResPackage) override { return nullptr; }
    NetResDeque FindDeque(int) override { return nullptr; }
    NetResDeque GetPackageDeque(NetResPackage) override { return nullptr; }
    bool GetPackageEvent(NetResDeque, NetResPackage, int&, int&, int&) override { return false; }
    int GetDequeId(NetResDeque) override { return 0; }

   private:
    RecordingControl& owner_;
  };

  class FakeCore : public IQ7NetResCore {
   public:
    explicit FakeCore(RecordingControl& owner) : owner_(owner) {}
    void Update() override {
      ++owner_.updates;
      if (owner_.onUpdate) owner_.onUpdate();
    }
    void AppendDownloadItem(NetResDeque deque, NetResPackage package) override {
      owner_.appends.push_back({deque, package});
    }
    void RegisterWaitingInstance(NetResDeque deque, NetResPackage package, IDataObj* instance, int count,
                                 int* status) override {
      owner_.waitings.push_back({deque, package, instance, count, status});
      owner_.open_.push_back({instance, package, status});
    }
    // The job is about to be destroyed: its registrations end unwritten.
    void CancelInstance(IDataObj* instance) override {
      owner_.cancels.push_back(instance);
      std::vector<Registration> kept;
      for (const Registration& r : owner_.open_) {
        if (r.instance != instance) kept.push_back(r);
      }
      owner_.open_.swap(kept);
    }
    IQ7ResourceCategory* GetCategory() override {
      return owner_.categoryWithdrawn_ ? nullptr : &owner_.category_;
    }
    bool Init(IQ7ResourceCategory*, IQ7NetResDown*, IQ7NetResPackageSink*, IQ7NetResCategoryListener*,
              IQ7NetResItemSink*) override {
      return true;
    }
    void Uninit() override {}
    NetResDeque GetDequeByQueue(CDataQueue*) override { return nullptr; }
    CDataQueue* GetQueueByDeque(NetResDeque) override { return nullptr; }
    void ClearAll() override {}
    IQ7NetResDown* GetNet() override { return nullptr; }

   private:
    RecordingControl& owner_;
  };

  std::mutex lock_;  // guards packageOfResource_ and handles_
  std::map<uint32_t, int> packageOfResource_;
  std::map<int, std::unique_ptr<Handles>> handles_;
  std::atomic<bool> categoryWithdrawn_{false};  // GetCategory is also asked on the data threads
  std::vector<Registration> open_;
  std::set<void*> donePackages_;
  FakeCategory category_;
  FakeCore core_;
};

}  // namespace dataset_testing
