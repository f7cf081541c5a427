// Q7NetResDown: osprel's request-queue object. Categories wait on the push list
// for a worker pass, which takes their requests, serves them through the pass
// actions and hands the category over to the pop list, where the game thread
// pops the finished requests in finishing order.
//
// Locks, in the order they are taken (never the other way round):
//   buffer lock (recursive)  guards both lists and every category record
//   pop lock                 inside PopReq and ReleaseAll
//   a category queue's mutex (inside CDataQueue)
//   run lock                 guards the runner state and the started threads
// None of them is held while the object calls a listener, an item, the pass
// actions or the host's file work. Free of windows.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IQ7NetRes.h"
#include "data_queue.h"
#include "pass_actions.h"
#include "progress_context.h"
#include "resdown_host.h"

namespace resdown {

// Longest category name kept (the record holds 64 bytes with the terminator).
constexpr size_t kCategoryNameMax = 63;
// Sizes of the configuration texts, terminator included.
constexpr size_t kConfigUrlSize = 1024;
constexpr size_t kConfigTypeSize = 2;

// Told of every request that ClearCategory removes (the stress run checks that
// no request is both removed and handed back). Called with the buffer lock
// held: it must not call the object.
class IClearedRequestSink {
 public:
  virtual void OnRequestCleared(CDataQueue* queue, IQ7NetResReqItem* item) = 0;

 protected:
  ~IClearedRequestSink() = default;
};

struct ObjectOptions {
  int categoryPauseMs = 500;                  // pause of a pass after every category
  IClearedRequestSink* clearedSink = nullptr;  // none in the shipped library
};

class Q7NetResDown final : public IQ7NetResDown {
 public:
  Q7NetResDown(IResDownHost& host, IPassActions& actions, ObjectOptions options = {});
  ~Q7NetResDown() override;

  bool Init(const char* rootDir, IQ7NetResListener* listener) override;
  void Uninit() override;
  bool StopAll(int unused) override;
  bool RunDownloadsNow(int unused) override;
  CDataQueue* AddCategory(const char* name, int id, IQ7NetResCategoryListener* listener) override;
  void PrioritizeCategory(CDataQueue* handle) override;
  void ClearCategory(CDataQueue* handle) override;
  bool LockPushBuffer() override;
  void UnLockPushBuffer() override;
  void PushReq(CDataQueue* handle, IQ7NetResReqItem* item) override;
  bool LockPopBuffer() override;
  void UnLockPopBuffer() override;
  IQ7NetResReqItem* PopReq(CDataQueue* handle) override;
  void ReleaseAll() override;

  // The address of a package for an attempt (0-2): "<base>/<id>/<name>\r\n"
  // with every backslash turned into a slash; false and empty when name is
  // empty. base receives the chosen base as configured. Reads the configuration.
  bool BuildPackageUrl(int attempt, const std::string& name, int id, std::string& url, std::string& base) const;

  // Threads this object has started and not yet joined (tests, stress).
  size_t LiveThreadCount();
  // The same without joining the finished ones first (tests): what the
  // object itself leaves behind between calls.
  size_t TrackedThreadCount();
  // No check-list step or pass runs or waits to run (tests).
  bool RunnerIdle();

 private:
  struct Category {
    int id = 0;
    char name[kCategoryNameMax + 1] = {};
    IQ7NetResCategoryListener* listener = nullptr;
    std::unique_ptr<CDataQueue> queue;     // waiting requests; its address is the handle
    std::unique_ptr<CDataQueue> finished;  // served requests, in finishing order
    bool inService = false;     // its requests are with the running pass
    uint64_t deferredPass = 0;  // pushed while in service in this pass: a later pass serves it
  };
  struct StartedThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // Precondition for the four: the buffer lock is held.
  Category* FindCategory(const CDataQueue* handle);
  bool OnPushList(const Category* category) const;
  bool OnPopList(const Category* category) const;
  // Takes the first category this pass may serve off the push list, with its
  // waiting requests moved into taken; null when there is none.
  Category* TakeNextCategory(std::vector<IQ7NetResReqItem*>& taken);

  // Runner: at most one check-list step or pass runs, at most one thread waits.
  // Returns false when the object is closing (nothing to run).
  bool EnterRunner();
  void LeaveRunner();
  // Starts a thread the object tracks; false when it could not be started.
  // Precondition: the run lock is held.
  bool StartTrackedThread(void (Q7NetResDown::*body)());
  // Joins the started threads whose bodies have returned; runHold holds the run lock.
  void JoinFinishedThreads(std::unique_lock<std::mutex>& runHold);
  void CheckListThreadProc();
  void StopAllThreadProc();
  // One worker pass over the push list; -1 when the local list cannot be read.
  int DownloadWorker(bool checkListOk, bool notifyBegin);
  // Serves one request taken from category; none of the object's locks held.
  void ServeRequest(const Category& category, IQ7NetResReqItem* item, bool checkListOk, bool notifyBegin);
  void DownloadAttempts(const Category& category, IQ7NetResReqItem* item, const std::string& name,
                        const PackageRef& record);
  // Waits for every started thread and for the runner to fall idle.
  // Precondition: closing_ is set; the caller holds none of the object's locks.
  void WaitForRunners();
  // Ends the network use that Init began, once; nothing when none was begun.
  // Precondition: no check-list step or pass of this object runs.
  void EndNetworkUse();
  void PauseAfterCategory();

  bool Closing() const { return closing_.load(); }
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  IResDownHost& host_;
  IPassActions& actions_;
  const ObjectOptions options_;

  std::deque<Category*> pushList_;
  std::deque<Category*> popList_;
  std::unique_ptr<DownloadProgressContext> currentContext_;
  IQ7NetResListener* netListener_ = nullptr;
  std::recursive_mutex bufferLock_;
  std::mutex popLock_;
  std::string root_;
  char type_[kConfigTypeSize] = {};
  char checkDatUrl_[kConfigUrlSize] = {};
  char downDatUrl_[kConfigUrlSize] = {};
  char cdnDownDatUrl_[kConfigUrlSize] = {};
  std::vector<std::unique_ptr<Category>> categories_;  // every registered record
  uint64_t passSerial_ = 0;  // counts passes; guarded by the buffer lock

  std::atomic<bool> closing_{false};  // set by Uninit and ReleaseAll
  std::atomic<bool> closed_{false};   // Uninit done: lock slots false, others nothing
  std::atomic<bool> networkInUse_{false};  // from Init to the orderly end (IResDownHost)
  std::mutex runLock_;
  std::condition_variable runChanged_;
  bool running_ = false;     // a check-list step or pass runs
  bool threadWaiting_ = false;  // a started check-list thread waits to run
  std::list<StartedThread> threads_;
};

}  // namespace resdown
