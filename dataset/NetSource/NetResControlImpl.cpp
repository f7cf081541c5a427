/*
 * Builds the game-facing download control from three parts: a resource category, a core that turns
 * packages into request items, and a request-queue object taken from the factory. Init must start
 * the request-queue object first, then load the category from the root directory, then start the
 * core, which queues each listed deque's packages. Uninit tears the parts down in reverse order.
 * Most of the other methods forward to one of the three parts.
 */
#include "NetResControlImpl.h"

CNetResControlImpl::CNetResControlImpl(CreateNetResDownFn factory, INetResLog* log,
                                       CNetResCoreImpl::ItemFactory itemFactory)
    : log_(log), core_(log, itemFactory), category_(log), net_(factory ? factory() : nullptr) {}

CNetResControlImpl::~CNetResControlImpl() { Uninit(); }

bool CNetResControlImpl::Init(const char* rootDir, const char* categoryFile,
                              IQ7NetResCategoryListener* categoryListener, IQ7NetResPackageSink* packageSink,
                              IQ7NetResItemSink* itemSink, IQ7NetResListener* netListener) {
  // With no request-queue object, Init fails before the category is touched, so the category stays
  // empty.
  if (!net_ || !net_->Init(rootDir, netListener)) {
    NetResLogf(log_, "Error: Failed to create net download module");
    return false;
  }
  category_.SetRoot(rootDir);
  category_.Load(categoryFile);  // a missing or partial category leaves fewer deques
  // The core keeps a pointer to the member category_. This is why Uninit stops the core before it
  // clears the category.
  core_.Init(&category_, net_, packageSink, categoryListener, itemSink);
  return true;
}

void CNetResControlImpl::Uninit() {
  core_.Uninit();  // clears every category in osprel before osprel lets its locks go
  category_.Uninit();
  if (net_) {
    net_->Uninit();  // returns once no thread of osprel touches an item
    // The pointer is dropped, not deleted. When the destructor runs after an explicit Uninit, this
    // block is skipped, and the core's Uninit returns early because it is no longer initialised.
    net_ = nullptr;
  }
  // This must come after the request-queue object's Uninit: items it still held are freed only
  // once none of its threads can reach them.
  core_.DeleteAbandonedItems();
}

void CNetResControlImpl::ClearAll() { core_.ClearAll(); }

NetResDeque CNetResControlImpl::FindDeque(int id) { return category_.FindDeque(id); }

CDataQueue* CNetResControlImpl::GetQueueByDeque(NetResDeque deque) { return core_.GetQueueByDeque(deque); }

NetResDeque CNetResControlImpl::GetDequeByQueue(CDataQueue* queue) { return core_.GetDequeByQueue(queue); }

CDataQueue* CNetResControlImpl::AddPersonalDeque(NetResDeque deque) { return core_.AddPersonalDeque(deque); }

void CNetResControlImpl::PrioritizeCategory(CDataQueue* queue) {
  if (net_) net_->PrioritizeCategory(queue);
}

int CNetResControlImpl::GetDequeIdByQueue(CDataQueue* queue) {
  NetResDeque deque = core_.GetDequeByQueue(queue);
  // The category's GetDequeId gives 0 for an unknown handle, which is also a real id. The -1
  // covers the case where the core has no deque for this queue.
  return deque ? category_.GetDequeId(deque) : -1;
}

void CNetResControlImpl::QueueRequest(CDataQueue* queue, IQ7NetResReqItem* item, bool prioritize) {
  core_.QueueRequest(queue, item, prioritize);
}

// The request-queue object is always given 0 here. Without one, the result is false.
bool CNetResControlImpl::StopAll() { return net_ ? net_->StopAll(0) : false; }

bool CNetResControlImpl::RunDownloadsNow() { return net_ ? net_->RunDownloadsNow(0) : false; }

int CNetResControlImpl::GetDequeCount() { return category_.GetDequeCount(); }

NetResDeque CNetResControlImpl::GetDeque(int index) { return category_.GetDeque(index); }

NetResDeque CNetResControlImpl::GetDefaultDeque() { return category_.GetDefaultDeque(); }

const char* CNetResControlImpl::GetDequeAlias(NetResDeque deque) { return category_.GetDequeAlias(deque); }

int CNetResControlImpl::GetPackageCount(NetResDeque deque) { return category_.GetPackageCount(deque); }

const char* CNetResControlImpl::GetPackageAlias(NetResPackage package) { return category_.GetPackageAlias(package); }

NetResDeque CNetResControlImpl::GetPackageDeque(NetResPackage package) { return category_.GetPackageDeque(package); }

IQ7NetResCore* CNetResControlImpl::GetCore() { return &core_; }

// The object deletes itself, so the caller must not touch the pointer afterwards.
void CNetResControlImpl::Release() { delete this; }
