/*
 * Keeps the game-thread bookkeeping between loading jobs and the request-queue object. Init
 * registers one download category for each listed deque and queues one core-owned item for each of
 * its packages. QueueRequest only buffers; Update later pushes the buffer under the push lock and
 * drains every mapped queue under the pop lock. Four maps tie this together: items_ tracks each
 * core item as queued, pushed or abandoned; inFlight_ holds the packages with an outstanding item;
 * instances_ and packageWaiters_ count how many package arrivals each waiting job still needs.
 */
#include "NetResCoreImpl.h"

#include <iterator>
#include <new>

namespace {

constexpr char kSourceName[] = "NetResCoreImpl";

// The nothrow form gives null when memory runs out, and QueuePackage reports that null as false.
CResNetReqItemImpl* NewItem() { return new (std::nothrow) CResNetReqItemImpl; }

}  // namespace

CNetResCoreImpl::CNetResCoreImpl(INetResLog* log, ItemFactory factory)
    : log_(log), factory_(factory ? factory : NewItem) {}

CNetResCoreImpl::~CNetResCoreImpl() = default;

bool CNetResCoreImpl::Init(IQ7ResourceCategory* category, IQ7NetResDown* net, IQ7NetResPackageSink* packageSink,
                           IQ7NetResCategoryListener* categoryListener, IQ7NetResItemSink* itemSink) {
  if (m_pNet != nullptr || m_pResouceCategory != nullptr) {
    NetResLogAssert(log_, "m_pNet == NULL && m_pResouceCategory == NULL", __LINE__, kSourceName);
  }
  if (!category || !net) return false;
  m_pResouceCategory = category;
  m_pNet = net;
  packageSink_ = packageSink;
  categoryListener_ = categoryListener;
  // The store uses release ordering because items on the request-queue object's threads read this
  // field atomically.
  __atomic_store_n(&itemSink_, itemSink, __ATOMIC_RELEASE);

  const int dequeCount = category->GetDequeCount();
  for (int i = 0; i < dequeCount; ++i) {
    NetResDeque deque = category->GetDeque(i);
    if (!deque) {
      NetResLogf(log_, "Error: Not found net resource deque by index(%d)", i);
      continue;
    }
    const char* server = nullptr;
    int port = 0;
    if (!category->GetServerInfo(deque, server, port)) {
      NetResLogf(log_, "Error: Not found net resource  server info");
      continue;
    }
    // A deque with no server info, or one the request-queue object refuses, gets no queue and no
    // map entry, and its packages are never queued.
    CDataQueue* queue = net->AddCategory(server, port, categoryListener);
    if (!queue) {
      NetResLogf(log_, "Error: Append download deque to net module failed!");
      continue;
    }
    queueMap_[queue] = deque;
    // operator[] creates an empty set, so a deque that was registered but has no packages still
    // has an entry.
    inFlight_[deque];
    const int packageCount = category->GetPackageCount(deque);
    for (int j = 0; j < packageCount; ++j) {
      NetResPackage package = category->GetPackage(deque, j);
      if (!package) {
        NetResLogf(log_, "Error: Get resource package of download failed! Index : %d", j);
        continue;
      }
      if (InFlight(package)) continue;  // a deque listed twice: one item per package
      if (!QueuePackage(queue, deque, package)) {
        NetResLogf(log_, "Error: Resource package can't been committed to net download. Because new buffer failed!");
      }
    }
  }

  NetResDeque defaultDeque = category->GetDefaultDeque();
  if (!defaultDeque) return true;
  CDataQueue* queue = GetQueueByDeque(defaultDeque);
  if (!queue) {
    NetResLogf(log_, "Error: Can't found download deque by resouce handle.");
    return true;
  }
  // The default deque's category is moved to the front at once, not through the pending buffer.
  net->PrioritizeCategory(queue);
  return true;
}

bool CNetResCoreImpl::QueuePackage(CDataQueue* queue, NetResDeque deque, NetResPackage package) {
  CResNetReqItemImpl* item = factory_();
  if (!item) return false;
  // The item receives the address of itemSink_, not its value. When Uninit later stores null
  // there, the items see it.
  item->SetRequest(m_pResouceCategory->GetPackageName(package), deque, package, &itemSink_, this);
  items_[item] = ItemState::kQueued;
  // QueueRequest only appends to pending_. Nothing reaches the request-queue object until the next
  // Update.
  QueueRequest(queue, item, false);
  inFlight_[deque].insert(package);
  return true;
}

bool CNetResCoreImpl::InFlight(NetResPackage package) const {
  // This is a linear scan over every deque, because the caller may not know which deque the
  // package belongs to.
  for (const auto& entry : inFlight_) {
    if (entry.second.count(package)) return true;
  }
  return false;
}

void CNetResCoreImpl::QueueRequest(CDataQueue* queue, IQ7NetResReqItem* item, bool prioritize) {
  // Before Init or after Uninit, the item is neither buffered nor deleted.
  if (!Initialised()) return;
  pending_.push_back({prioritize, queue, item});
}

NetResDeque CNetResCoreImpl::GetDequeByQueue(CDataQueue* queue) {
  const auto found = queueMap_.find(queue);
  return found == queueMap_.end() ? nullptr : found->second;
}

CDataQueue* CNetResCoreImpl::GetQueueByDeque(NetResDeque deque) {
  if (!deque) return nullptr;
  // This is a reverse lookup. If several queues map to the same deque, the first in pointer order
  // wins.
  for (const auto& entry : queueMap_) {
    if (entry.second == deque) return entry.first;
  }
  return nullptr;
}

CDataQueue* CNetResCoreImpl::AddPersonalDeque(NetResDeque deque) {
  if (!Initialised()) return nullptr;
  if (CDataQueue* queue = GetQueueByDeque(deque)) return queue;
  const char* server = nullptr;
  int port = 0;
  if (!m_pResouceCategory->GetServerInfo(deque, server, port)) {
    NetResLogf(log_, "Error: Not found net resource  server info for personal download");
    return nullptr;
  }
  CDataQueue* queue = m_pNet->AddCategory(server, port, categoryListener_);
  if (!queue) {
    NetResLogf(log_, "Error: Append download deque for personal to net module failed! ");
    return nullptr;
  }
  // No inFlight_ entry is made here; AppendDownloadItem's operator[] creates one when it first
  // needs it.
  queueMap_[queue] = deque;
  return queue;
}

void CNetResCoreImpl::AppendDownloadItem(NetResDeque deque, NetResPackage package) {
  if (!Initialised()) return;
  CDataQueue* queue = GetQueueByDeque(deque);
  if (!queue) queue = AddPersonalDeque(deque);
  if (!queue) {
    NetResLogf(log_, "Error: Resource package can't been committed to net download. Because not found download deque!");
    return;
  }
  // A package handle that is not one of the deque's makes no request.
  if (!package || m_pResouceCategory->GetPackageDeque(package) != deque) return;
  // A package that is already in flight gets no second item, but its category is still moved to
  // the front.
  if (!inFlight_[deque].count(package) && !QueuePackage(queue, deque, package)) {
    NetResLogf(log_,
               "Error: AppendDownloadItem. Resource package can't been committed to net download. Because new buffer "
               "failed!");
    return;
  }
  m_pNet->PrioritizeCategory(queue);
}

void CNetResCoreImpl::RegisterWaitingInstance(NetResDeque, NetResPackage package, IDataObj* instance, int count,
                                              int* status) {
  if (!Initialised()) return;
  // On an instance's first call, operator[] creates a record with count 0 and a null status
  // pointer.
  Waiting& waiting = instances_[instance];
  // Each instance must keep one status pointer. A different pointer is logged, and the first one
  // stays in use.
  if (waiting.status != nullptr && waiting.status != status) {
    NetResLogf(log_, "Error: Not the same pointer for single instance. That's used as status for net");
  } else {
    waiting.status = status;
  }
  if (InFlight(package)) {
    // Counts are kept both per package and per instance. Example: count 2 for package A and count
    // 1 for B gives a total of 3; A arriving drops it to 1, and B arriving drops it to 0, which
    // releases the job.
    packageWaiters_[package][instance] += count;
    waiting.count += count;
    return;
  }
  // A package that could not be queued will not come back: it counts as done now.
  if (waiting.count <= 0) {
    ReleaseJob(waiting.status);
    instances_.erase(instance);
  }
}

void CNetResCoreImpl::CancelInstance(IDataObj* instance) {
  if (!Initialised()) return;
  // The instance is removed from every package's waiters, and packages left with no waiters are
  // dropped. The status word is not written.
  for (auto entry = packageWaiters_.begin(); entry != packageWaiters_.end();) {
    entry->second.erase(instance);
    entry = entry->second.empty() ? packageWaiters_.erase(entry) : std::next(entry);
  }
  instances_.erase(instance);
}

void CNetResCoreImpl::Update() {
  if (!Initialised()) return;
  IQ7NetResDown* net = m_pNet;
  // If the push lock is not obtained, pending_ is kept whole for the next Update.
  if (!pending_.empty() && net->LockPushBuffer()) {
    CDataQueue* prioritized = nullptr;
    for (const PendingPush& push : pending_) {
      net->PushReq(push.queue, push.item);
      const auto own = items_.find(push.item);
      // Only the core's own items are in items_. The game's items are pushed without any state
      // change.
      if (own != items_.end()) own->second = ItemState::kPushed;
      // The last prioritized push wins. The move to the front happens after the unlock, so nothing
      // but PushReq runs under the lock.
      if (push.prioritize) prioritized = push.queue;
    }
    net->UnLockPushBuffer();
    pending_.clear();
    if (prioritized) net->PrioritizeCategory(prioritized);
  }

  // If the pop lock fails, nothing is popped this frame. The pushes above have already happened.
  if (!net->LockPopBuffer()) return;
  std::vector<IQ7NetResReqItem*> popped;
  for (const auto& entry : queueMap_) {
    while (IQ7NetResReqItem* item = net->PopReq(entry.first)) popped.push_back(item);
  }
  net->UnLockPopBuffer();

  // Every popped package's jobs are released before the game hears of any:
  // the package sink or a game item's NotifyPopped may wait for the data
  // threads (Reload, Release, a query at once), and a job there may wait for
  // another package of this pop. The game's calls then come in the order
  // popped.
  struct GameCall {
    IQ7NetResReqItem* gameItem;  // null: the package sink is told of done
    PackageDone done;
  };
  std::vector<GameCall> calls;
  calls.reserve(popped.size());
  for (IQ7NetResReqItem* item : popped) {
    PackageDone done;
    // When TakeBack returns true, the item is already deleted, so only the copied result is kept.
    // Otherwise the item is the game's and its pointer is kept.
    calls.push_back(TakeBack(item, done) ? GameCall{nullptr, done} : GameCall{item, done});
  }
  for (const GameCall& call : calls) {
    if (call.gameItem) {
      call.gameItem->NotifyPopped();
    } else {
      NotifyPackageDone(call.done.deque, call.done.package, call.done.result);
    }
  }
}

// This is the listener entry each core item receives through SetRequest. Unlike Update, it
// notifies the sink right after taking the item back.
void CNetResCoreImpl::OnReqPopped(IQ7NetResReqItem* popped) {
  PackageDone done;
  if (TakeBack(popped, done)) NotifyPackageDone(done.deque, done.package, done.result);
}

bool CNetResCoreImpl::TakeBack(IQ7NetResReqItem* popped, PackageDone& done) {
  const auto own = items_.find(popped);
  if (own == items_.end()) return false;  // not one of this core's items
  const ItemState state = own->second;
  items_.erase(own);
  // The cast is valid because items_ holds only items that factory_ made.
  auto* item = static_cast<CResNetReqItemImpl*>(popped);
  // The fields are copied out before DeleteItem frees the item.
  done = {item->deque, item->package, item->result};
  DeleteItem(item);
  LogResult(done.package, done.result);
  // An abandoned item still returns true, so the sink is told about its package.
  if (state == ItemState::kAbandoned) return true;
  const auto flying = inFlight_.find(done.deque);
  if (flying != inFlight_.end()) flying->second.erase(done.package);
  ReleaseWaiters(done.package);
  return true;
}

void CNetResCoreImpl::LogResult(NetResPackage package, int result) {
  if (result == kNetResDone) return;
  const char* name = m_pResouceCategory ? m_pResouceCategory->GetPackageName(package) : nullptr;
  // The name is empty once the category is gone, for example after Uninit.
  if (!name) name = "";
  if (result == kNetResNotFound) {
    NetResLogf(log_, "Error: Net resouce not found! When download %s package", name);
  } else if (result == kNetResNetError) {
    NetResLogf(log_, "Error: Net error! When download %s package", name);
  } else {
    NetResLogf(log_, "Error: Can't been recognized status returned by net download. %d", result);
  }
}

void CNetResCoreImpl::ReleaseWaiters(NetResPackage package) {
  const auto waiters = packageWaiters_.find(package);
  if (waiters != packageWaiters_.end()) {
    for (const auto& waiter : waiters->second) {
      const auto instance = instances_.find(waiter.first);
      if (instance == instances_.end()) {
        NetResLogf(log_, "Error: Not found instance desc. When net download complelted!");
        continue;
      }
      instance->second.count -= waiter.second;
      // The release comes at zero or below, so an instance that counted more arrivals than it
      // registered is still released once.
      if (instance->second.count <= 0) {
        ReleaseJob(instance->second.status);
        instances_.erase(instance);
      }
    }
    // The package's entry is erased only after the loop, so the loop's iterator stays valid.
    packageWaiters_.erase(waiters);
  }
}

void CNetResCoreImpl::NotifyPackageDone(NetResDeque deque, NetResPackage package, int result) {
  if (!packageSink_ || !m_pResouceCategory) return;
  int msg = 0, param1 = 0, param2 = 0;
  // Only packages whose Event attribute is nonzero reach the sink.
  if (m_pResouceCategory->GetPackageEvent(deque, package, msg, param1, param2)) {
    packageSink_->OnPackageDone(deque, package, result, msg, param1, param2);
  }
}

void CNetResCoreImpl::ReleaseJob(int* status) {
  // The store uses release ordering, so a data thread that reads 2 also sees the writes made
  // before it.
  if (status) __atomic_store_n(status, 2, __ATOMIC_RELEASE);
}

void CNetResCoreImpl::DeleteItem(CResNetReqItemImpl* item) {
  item->Reset();
  delete item;
}

void CNetResCoreImpl::DropRequests() {
  // Requests that ClearCategory removes never pop, so their items can be freed only by
  // DeleteAbandonedItems.
  for (const auto& entry : queueMap_) m_pNet->ClearCategory(entry.first);
  inFlight_.clear();
  pending_.clear();
  // Jobs whose registrations are dropped load with what is there.
  for (const auto& entry : instances_) ReleaseJob(entry.second.status);
  instances_.clear();
  packageWaiters_.clear();
  for (auto entry = items_.begin(); entry != items_.end();) {
    // Queued items never reached the request-queue object and can be deleted now. Pushed items may
    // still be held there, so they are marked abandoned instead.
    if (entry->second == ItemState::kQueued) {
      DeleteItem(static_cast<CResNetReqItemImpl*>(entry->first));
      entry = items_.erase(entry);
    } else {
      entry->second = ItemState::kAbandoned;
      ++entry;
    }
  }
}

void CNetResCoreImpl::ClearAll() {
  // Unlike Uninit, queueMap_ is kept, so the registered categories serve later requests.
  if (!Initialised()) return;
  DropRequests();
}

void CNetResCoreImpl::Uninit() {
  if (!Initialised()) return;
  DropRequests();
  queueMap_.clear();
  // From here on Initialised() is false, so every entry point that checks it does nothing.
  m_pNet = nullptr;
  m_pResouceCategory = nullptr;
  packageSink_ = nullptr;
  categoryListener_ = nullptr;
  __atomic_store_n(&itemSink_, nullptr, __ATOMIC_RELEASE);
}

void CNetResCoreImpl::DeleteAbandonedItems() {
  // After DropRequests, only abandoned items are left in items_.
  for (const auto& entry : items_) DeleteItem(static_cast<CResNetReqItemImpl*>(entry.first));
  items_.clear();
}
