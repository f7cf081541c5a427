// The network resource core: the game-thread side of on-demand downloads.
// Loading jobs that wait for packages become request items; Update pushes
// them into osprel's request-queue object once per frame, pops the finished
// ones, releases the jobs that waited for them (status word 2) and tells the
// game's package sink. The jobs of every item of a pop are released before
// the first call to the game (package sink, a game item's NotifyPopped): the
// game may wait there for the data threads (Reload, Release, a query at
// once), whose jobs may wait for another item of the same pop.
//
// All operations run on the game thread. The core has no lock: it takes
// osprel's buffer lock only through Lock/UnLock of its push and pop buffers,
// calls nothing but PushReq/PopReq in between, and makes every callback
// (NotifyPopped, status words, package sink) after the unlock.
//
// Items: the core owns the items it makes. A pushed item lives until PopReq
// hands it back. ClearAll and Uninit delete the items never pushed and mark
// the pushed ones abandoned: an abandoned item that comes back is deleted
// and its package reported to the sink, touching neither the in-flight set
// nor the waiters (a newer item of its package may be under way); those that
// ClearCategory took out never come back and are deleted by
// DeleteAbandonedItems once the request-queue object's Uninit has returned.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "CResNetReqItemImpl.h"
#include "IQ7NetResControl.h"
#include "NetResLog.h"

class CNetResCoreImpl : public IQ7NetResCore, public CResNetReqItemImpl::INewResReqPopListener {
 public:
  // Makes one empty item; null when memory is exhausted. Tests count items
  // with their own.
  using ItemFactory = CResNetReqItemImpl* (*)();

  explicit CNetResCoreImpl(INetResLog* log, ItemFactory factory = nullptr);
  // Frees the containers only: the owner calls Uninit, and DeleteAbandonedItems
  // after the request-queue object's Uninit.
  ~CNetResCoreImpl() override;

  bool Init(IQ7ResourceCategory* category, IQ7NetResDown* net, IQ7NetResPackageSink* packageSink,
            IQ7NetResCategoryListener* categoryListener, IQ7NetResItemSink* itemSink) override;
  void Uninit() override;
  NetResDeque GetDequeByQueue(CDataQueue* queue) override;
  CDataQueue* GetQueueByDeque(NetResDeque deque) override;
  void ClearAll() override;
  void Update() override;
  void AppendDownloadItem(NetResDeque deque, NetResPackage package) override;
  void RegisterWaitingInstance(NetResDeque deque, NetResPackage package, IDataObj* instance, int count,
                               int* status) override;
  void CancelInstance(IDataObj* instance) override;
  IQ7ResourceCategory* GetCategory() override { return m_pResouceCategory; }
  IQ7NetResDown* GetNet() override { return m_pNet; }

  void OnReqPopped(IQ7NetResReqItem* item) override;

  // The deque's category in osprel, registered now when it has none; null
  // when the deque has no server information or osprel refuses it.
  CDataQueue* AddPersonalDeque(NetResDeque deque);
  // Queues an item (the core's or the game's own) for the next Update; with
  // prioritize, its category moves to the front after that push.
  void QueueRequest(CDataQueue* queue, IQ7NetResReqItem* item, bool prioritize);
  // Deletes the abandoned items. Precondition: the request-queue object's
  // Uninit has returned (no thread of it touches an item any more).
  void DeleteAbandonedItems();
  // Items made and not yet deleted.
  size_t LiveItemCount() const { return items_.size(); }

 private:
  enum class ItemState { kQueued, kPushed, kAbandoned };
  struct PendingPush {
    bool prioritize;
    CDataQueue* queue;
    IQ7NetResReqItem* item;
  };
  struct Waiting {
    int count = 0;
    int* status = nullptr;
  };
  // A package one of the core's items brought back: what the sink is told.
  struct PackageDone {
    NetResDeque deque = nullptr;
    NetResPackage package = nullptr;
    int result = kNetResPending;
  };

  bool Initialised() const { return m_pNet != nullptr && m_pResouceCategory != nullptr; }
  // Makes, fills and queues an item for the package; false when none could be made.
  bool QueuePackage(CDataQueue* queue, NetResDeque deque, NetResPackage package);
  bool InFlight(NetResPackage package) const;
  // The shared part of ClearAll and Uninit.
  void DropRequests();
  void DeleteItem(CResNetReqItemImpl* item);
  void LogResult(NetResPackage package, int result);
  // Takes back one of the core's popped items: logs its result, deletes it,
  // takes its package out of flight and releases the jobs that waited for it
  // (an abandoned item touches neither), and gives what the sink is to be
  // told. Calls nothing of the game. False for an item not the core's.
  bool TakeBack(IQ7NetResReqItem* item, PackageDone& done);
  void ReleaseWaiters(NetResPackage package);
  void NotifyPackageDone(NetResDeque deque, NetResPackage package, int result);
  // Writes 2 into a released job's status word (the data threads read it).
  static void ReleaseJob(int* status);

  INetResLog* log_;
  ItemFactory factory_;

  IQ7NetResDown* m_pNet = nullptr;
  IQ7ResourceCategory* m_pResouceCategory = nullptr;
  IQ7NetResPackageSink* packageSink_ = nullptr;
  // Read by the items on osprel's threads (__atomic_load_n), written here
  // with __atomic_store_n.
  IQ7NetResItemSink* itemSink_ = nullptr;
  IQ7NetResCategoryListener* categoryListener_ = nullptr;

  std::map<CDataQueue*, NetResDeque> queueMap_;
  std::map<NetResDeque, std::set<NetResPackage>> inFlight_;
  std::map<IQ7NetResReqItem*, ItemState> items_;  // the core's own items
  std::vector<PendingPush> pending_;
  std::map<IDataObj*, Waiting> instances_;
  std::map<NetResPackage, std::map<IDataObj*, int>> packageWaiters_;
};
