/*
 * Stores one package request for a download deque and relays its download events to the item sink
 * that the owning core holds. SetRequest fills the public fields. Reset, which the constructor
 * also runs, empties them and sets the result to pending. Each event reads the sink again through
 * CurrentSink, so events arriving after the core clears its sink are dropped.
 */
#include "CResNetReqItemImpl.h"

CResNetReqItemImpl::CResNetReqItemImpl() { Reset(); }

CResNetReqItemImpl::~CResNetReqItemImpl() = default;

void CResNetReqItemImpl::SetRequest(const char* newName, void* newDeque, void* newPackage,
                                    IQ7NetResItemSink** sinkRef, INewResReqPopListener* listener) {
  // A null name is stored as empty text, so GetName always has a string to return.
  name = newName ? newName : "";
  deque = newDeque;
  package = newPackage;
  itemSinkRef = sinkRef;
  popListener = listener;
}

void CResNetReqItemImpl::Reset() {
  name.clear();
  deque = nullptr;
  package = nullptr;
  itemSinkRef = nullptr;
  popListener = nullptr;
  // SetRequest does not touch result, so only Reset and SetResult set it.
  result = kNetResPending;
}

const char* CResNetReqItemImpl::GetName() { return name.c_str(); }

void CResNetReqItemImpl::SetResult(int code) { result = code; }

void CResNetReqItemImpl::OnDownloadBegin(CDataQueue* queue, const char* itemName) {
  // A null sink, cleared by the core or never set, drops the event.
  if (IQ7NetResItemSink* sink = CurrentSink()) sink->OnItemBegin(queue, itemName);
}

void CResNetReqItemImpl::OnDownloadProgress(CDataQueue* queue, unsigned int done, unsigned int total) {
  if (IQ7NetResItemSink* sink = CurrentSink()) sink->OnItemProgress(queue, done, total);
}

void CResNetReqItemImpl::OnDownloadEnd(CDataQueue* queue, const char* itemName, int code) {
  if (IQ7NetResItemSink* sink = CurrentSink()) sink->OnItemEnd(queue, itemName, code);
}

void CResNetReqItemImpl::NotifyPopped() {
  // With no listener set, nothing is told and the item stays alive.
  if (popListener) popListener->OnReqPopped(this);
}
