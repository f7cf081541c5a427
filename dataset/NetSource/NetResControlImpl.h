// The network resource control the game client gets from CreateResNetControl:
// owns the resource category and the network resource core, holds osprel's
// request-queue object (never deleted: it belongs to osprel), and offers the
// game 22 operations, most of which forward to one of the three. Game thread.
#pragma once

#include "IQ7NetResControl.h"
#include "NetResCoreImpl.h"
#include "NetResLog.h"
#include "Q7ResourceCategoryImpl.h"

class CNetResControlImpl : public IQ7NetResControl {
 public:
  // Obtains the request-queue object from factory at once (fennick passes
  // osprel's CreateNetResDown; tests their own). A null factory or result
  // leaves the control without one: Init then fails.
  CNetResControlImpl(CreateNetResDownFn factory, INetResLog* log,
                     CNetResCoreImpl::ItemFactory itemFactory = nullptr);
  ~CNetResControlImpl() override;

  bool Init(const char* rootDir, const char* categoryFile, IQ7NetResCategoryListener* categoryListener,
            IQ7NetResPackageSink* packageSink, IQ7NetResItemSink* itemSink, IQ7NetResListener* netListener) override;
  void Uninit() override;
  void ClearAll() override;
  NetResDeque FindDeque(int id) override;
  CDataQueue* GetQueueByDeque(NetResDeque deque) override;
  NetResDeque GetDequeByQueue(CDataQueue* queue) override;
  CDataQueue* AddPersonalDeque(NetResDeque deque) override;
  void PrioritizeCategory(CDataQueue* queue) override;
  // -1 for a queue this control does not know.
  int GetDequeIdByQueue(CDataQueue* queue) override;
  void QueueRequest(CDataQueue* queue, IQ7NetResReqItem* item, bool prioritize) override;
  bool StopAll() override;
  bool RunDownloadsNow() override;
  int GetDequeCount() override;
  NetResDeque GetDeque(int index) override;
  NetResDeque GetDefaultDeque() override;
  const char* GetDequeAlias(NetResDeque deque) override;
  int GetPackageCount(NetResDeque deque) override;
  const char* GetPackageAlias(NetResPackage package) override;
  NetResDeque GetPackageDeque(NetResPackage package) override;
  IQ7NetResCore* GetCore() override;
  void Release() override;

 private:
  INetResLog* log_;
  CNetResCoreImpl core_;
  Q7ResourceCategoryImpl category_;
  IQ7NetResDown* net_;
};
