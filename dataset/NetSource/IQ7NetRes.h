// The interfaces that cross between the resource download library (osprel) and
// the game data-set library, and between those and the game client. Plain
// abstract classes without data and without reference counting: slot order is
// the contract, so every virtual destructor comes last and the slots before it
// keep their places whatever the compiler does with destructors. The callback
// interfaces are implemented by the game client and have no destructor at all.
// Free of windows.h: the queue object is also built natively for stress runs.
#pragma once

// A category's handle on both sides: the address of osprel's queue of that
// category. The data-set library only compares and passes it back.
class CDataQueue;

// One request for one package, created, filled and deleted by the data-set
// library; osprel only moves the pointer between its lists and calls slots 0-4.
class IQ7NetResReqItem {
 public:
  virtual const char* GetName() = 0;                                                     // 0
  virtual void SetResult(int code) = 0;                                                  // 1
  virtual void OnDownloadBegin(CDataQueue* queue, const char* name) = 0;                 // 2
  virtual void OnDownloadProgress(CDataQueue* queue, unsigned int done, unsigned int total) = 0;  // 3
  virtual void OnDownloadEnd(CDataQueue* queue, const char* name, int code) = 0;         // 4
  virtual void NotifyPopped() = 0;                                                       // 5
  virtual ~IQ7NetResReqItem() {}                                                         // 6
};

// Result codes of a request item (SetResult and OnDownloadEnd).
enum NetResResult : int {
  kNetResPending = -1,   // no result yet; also what a stopped download leaves
  kNetResDone = 0,       // fetched and placed, or nothing to fetch
  kNetResNotFound = 1,   // not on the server, check list failed, or unpack failed
  kNetResNetError = 2,   // the transfer failed
};

// Told the outcome of every check-list step (on osprel's check-list thread).
class IQ7NetResListener {
 public:
  virtual void OnVerifyFilePrepared(bool ok) = 0;  // 0
};

// Told what happens to the requests of one category (on osprel's worker pass).
class IQ7NetResCategoryListener {
 public:
  virtual void OnNetConnect(CDataQueue* queue) = 0;                             // 0
  virtual void OnCheckListFailed(CDataQueue* queue) = 0;                        // 1
  virtual void OnNetError(CDataQueue* queue, int code, const char* name) = 0;   // 2
  virtual void OnNetStopped(CDataQueue* queue) = 0;                             // 3
  virtual void OnDownloadBatch(CDataQueue* queue) = 0;                          // 4
};

// Where a request item forwards its begin, progress and end events.
class IQ7NetResItemSink {
 public:
  virtual void OnItemBegin(CDataQueue* queue, const char* name) = 0;                          // 0
  virtual void OnItemProgress(CDataQueue* queue, unsigned int done, unsigned int total) = 0;  // 1
  virtual void OnItemEnd(CDataQueue* queue, const char* name, int code) = 0;                  // 2
};

// Told of every finished package whose resource entry carries an event.
class IQ7NetResPackageSink {
 public:
  virtual void OnPackageDone(void* deque, void* package, int result, int msg, int param1, int param2) = 0;  // 0
};

// The request-queue object of osprel (created by its export CreateNetResDown).
class IQ7NetResDown {
 public:
  virtual bool Init(const char* rootDir, IQ7NetResListener* listener) = 0;                       // 0
  virtual void Uninit() = 0;                                                                     // 1
  virtual bool StopAll(int unused) = 0;                                                          // 2
  virtual bool RunDownloadsNow(int unused) = 0;                                                  // 3
  virtual CDataQueue* AddCategory(const char* name, int id, IQ7NetResCategoryListener* listener) = 0;  // 4
  virtual void PrioritizeCategory(CDataQueue* handle) = 0;                                       // 5
  virtual void ClearCategory(CDataQueue* handle) = 0;                                            // 6
  virtual bool LockPushBuffer() = 0;                                                             // 7
  virtual void UnLockPushBuffer() = 0;                                                           // 8
  virtual void PushReq(CDataQueue* handle, IQ7NetResReqItem* item) = 0;                          // 9
  virtual bool LockPopBuffer() = 0;                                                              // 10
  virtual void UnLockPopBuffer() = 0;                                                            // 11
  virtual IQ7NetResReqItem* PopReq(CDataQueue* handle) = 0;                                      // 12
  virtual void ReleaseAll() = 0;                                                                 // 13
  virtual ~IQ7NetResDown() {}                                                                    // 14
};

// Interfaces carry no data: the object is its table pointer, on both pointer sizes.
static_assert(sizeof(IQ7NetResDown) == sizeof(void*), "IQ7NetResDown holds only its table pointer");
static_assert(sizeof(IQ7NetResReqItem) == sizeof(void*), "IQ7NetResReqItem holds only its table pointer");

// The export of osprel (ordinal 1) and its type for GetProcAddress.
using CreateNetResDownFn = IQ7NetResDown* (*)();
