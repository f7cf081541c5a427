// The game-side interfaces of on-demand resource downloads: the resource
// category (what can be downloaded, which package holds a resource), the
// network resource core (the per-frame feed of osprel's request-queue object)
// and the network resource control that the game client gets from
// fennick's export CreateResNetControl.
//
// Slot order is the contract with the game client and the data set. mingw's
// g++ gives a virtual destructor two table entries (complete and deleting), so
// every slot after a destructor sits one entry further than a one-entry ABI
// would put it; IQ7ResourceCategory keeps GetDequeId after its destructor, as
// the game client's build expects it there. Tests read the slots from member
// pointers. Free of windows.h.
#pragma once

#include "IQ7NetRes.h"

// A loading job of the data set (the engine's data-thread object); the core
// only keys waiting jobs by its address.
class IDataObj;

// Deque and package handles are opaque addresses of records inside the
// resource category; callers compare them and pass them back.
using NetResDeque = void*;
using NetResPackage = void*;

// A package and the deque that owns it.
struct NetResPackageRef {
  NetResDeque deque = nullptr;
  NetResPackage package = nullptr;
};

// Download deques, their packages and the resource-id -> package map, read
// from the category, detail and hash bin files below one root folder. Lookups
// only read after Load: the data threads call FindPackageOfResource.
class IQ7ResourceCategory {
 public:
  virtual bool SetRoot(const char* root) = 0;                                         // 0
  virtual void Uninit() = 0;                                                          // 1
  virtual bool Load(const char* categoryFile) = 0;                                    // 2
  virtual bool FindPackageOfResource(unsigned int resourceId, NetResPackageRef& out) = 0;  // 3
  virtual int GetDefinedDequeCount() = 0;                                             // 4
  virtual int GetDequeCount() = 0;                                                    // 5
  virtual NetResDeque GetDeque(int index) = 0;                                        // 6
  virtual NetResDeque GetDefaultDeque() = 0;                                          // 7
  virtual bool GetServerInfo(NetResDeque deque, const char*& server, int& port) = 0;  // 8
  virtual const char* GetDequeAlias(NetResDeque deque) = 0;                           // 9
  virtual int GetPackageCount(NetResDeque deque) = 0;                                 // 10
  virtual NetResPackage GetPackage(NetResDeque deque, int index) = 0;                 // 11
  virtual const char* GetPackageName(NetResPackage package) = 0;                      // 12
  virtual const char* GetPackageAlias(NetResPackage package) = 0;                     // 13
  virtual NetResDeque FindDeque(int id) = 0;                                          // 14
  virtual NetResDeque GetPackageDeque(NetResPackage package) = 0;                     // 15
  virtual bool GetPackageEvent(NetResDeque deque, NetResPackage package, int& msg, int& param1,
                               int& param2) = 0;                                      // 16
  virtual ~IQ7ResourceCategory() {}                                                   // 17 (and 18)
  virtual int GetDequeId(NetResDeque deque) = 0;                                      // 19
};

// The game-thread side of on-demand downloads: turns waiting loading jobs
// into request items for osprel, feeds them once per frame and releases the
// jobs when their packages come back.
class IQ7NetResCore {
 public:
  virtual bool Init(IQ7ResourceCategory* category, IQ7NetResDown* net, IQ7NetResPackageSink* packageSink,
                    IQ7NetResCategoryListener* categoryListener, IQ7NetResItemSink* itemSink) = 0;  // 0
  virtual void Uninit() = 0;                                                           // 1
  virtual NetResDeque GetDequeByQueue(CDataQueue* queue) = 0;                          // 2
  virtual CDataQueue* GetQueueByDeque(NetResDeque deque) = 0;                          // 3
  virtual void ClearAll() = 0;                                                         // 4
  virtual void Update() = 0;                                                           // 5
  virtual void AppendDownloadItem(NetResDeque deque, NetResPackage package) = 0;       // 6
  virtual void RegisterWaitingInstance(NetResDeque deque, NetResPackage package, IDataObj* instance, int count,
                                       int* status) = 0;                               // 7
  virtual void CancelInstance(IDataObj* instance) = 0;                                 // 8
  virtual IQ7ResourceCategory* GetCategory() = 0;                                      // 9
  virtual IQ7NetResDown* GetNet() = 0;                                                 // 10
  virtual ~IQ7NetResCore() {}                                                          // 11 (and 12)
};

// What the game client holds: 22 operations over the category, the core and
// osprel's request-queue object.
class IQ7NetResControl {
 public:
  virtual bool Init(const char* rootDir, const char* categoryFile, IQ7NetResCategoryListener* categoryListener,
                    IQ7NetResPackageSink* packageSink, IQ7NetResItemSink* itemSink,
                    IQ7NetResListener* netListener) = 0;                               // 0
  virtual void Uninit() = 0;                                                           // 1
  virtual void ClearAll() = 0;                                                         // 2
  virtual NetResDeque FindDeque(int id) = 0;                                           // 3
  virtual CDataQueue* GetQueueByDeque(NetResDeque deque) = 0;                          // 4
  virtual NetResDeque GetDequeByQueue(CDataQueue* queue) = 0;                          // 5
  virtual CDataQueue* AddPersonalDeque(NetResDeque deque) = 0;                         // 6
  virtual void PrioritizeCategory(CDataQueue* queue) = 0;                              // 7
  virtual int GetDequeIdByQueue(CDataQueue* queue) = 0;                                // 8
  virtual void QueueRequest(CDataQueue* queue, IQ7NetResReqItem* item, bool prioritize) = 0;  // 9
  virtual bool StopAll() = 0;                                                          // 10
  virtual bool RunDownloadsNow() = 0;                                                  // 11
  virtual int GetDequeCount() = 0;                                                     // 12
  virtual NetResDeque GetDeque(int index) = 0;                                         // 13
  virtual NetResDeque GetDefaultDeque() = 0;                                           // 14
  virtual const char* GetDequeAlias(NetResDeque deque) = 0;                            // 15
  virtual int GetPackageCount(NetResDeque deque) = 0;                                  // 16
  virtual const char* GetPackageAlias(NetResPackage package) = 0;                      // 17
  virtual NetResDeque GetPackageDeque(NetResPackage package) = 0;                      // 18
  virtual IQ7NetResCore* GetCore() = 0;                                                // 19
  virtual void Release() = 0;                                                          // 20
  virtual ~IQ7NetResControl() {}                                                       // 21 (and 22)
};

static_assert(sizeof(IQ7ResourceCategory) == sizeof(void*), "IQ7ResourceCategory holds only its table pointer");
static_assert(sizeof(IQ7NetResCore) == sizeof(void*), "IQ7NetResCore holds only its table pointer");
static_assert(sizeof(IQ7NetResControl) == sizeof(void*), "IQ7NetResControl holds only its table pointer");
#if defined(__i386__)
// The out record of FindPackageOfResource: two 32-bit handles.
static_assert(sizeof(NetResPackageRef) == 8, "NetResPackageRef is two handles");
#endif

// fennick's export and its type for GetProcAddress.
using CreateResNetControlFn = IQ7NetResControl* (*)();
