// The data-set library's request item: one package of one download deque,
// handed to osprel and back. Events go to the item sink that the owning core
// holds at the moment of the event (read through a reference, so a sink set or
// dropped later counts for items that already exist).
#pragma once

#include <string>

#include "IQ7NetRes.h"

class CResNetReqItemImpl : public IQ7NetResReqItem {
 public:
  // Implemented by the core that owns the items: told when one came back.
  class INewResReqPopListener {
   public:
    virtual void OnReqPopped(IQ7NetResReqItem* item) = 0;
  };

  CResNetReqItemImpl();
  ~CResNetReqItemImpl() override;

  // Fills the item; a null name is taken as the empty text. The result keeps its value.
  void SetRequest(const char* name, void* deque, void* package, IQ7NetResItemSink** sinkRef,
                  INewResReqPopListener* listener);
  // Back to the constructed state: empty name, null references, result pending.
  void Reset();

  const char* GetName() override;
  void SetResult(int code) override;
  void OnDownloadBegin(CDataQueue* queue, const char* name) override;
  void OnDownloadProgress(CDataQueue* queue, unsigned int done, unsigned int total) override;
  void OnDownloadEnd(CDataQueue* queue, const char* name, int code) override;
  // Tells the pop listener, which deletes the item before it returns.
  void NotifyPopped() override;

  // Read straight by the owner when the item comes back.
  std::string name;
  void* deque = nullptr;
  void* package = nullptr;
  int result = kNetResPending;
  IQ7NetResItemSink** itemSinkRef = nullptr;
  INewResReqPopListener* popListener = nullptr;

 private:
  // The core clears its sink at Uninit while osprel's threads may still serve
  // an item: the two meet through atomic accesses of the core's member.
  IQ7NetResItemSink* CurrentSink() const {
    return itemSinkRef ? __atomic_load_n(itemSinkRef, __ATOMIC_ACQUIRE) : nullptr;
  }
};
