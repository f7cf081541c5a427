// The data-set library's request item: what it forwards, to whom, and its reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CResNetReqItemImpl.h"

namespace {

// Turns each sink callback into one text line, so the tests can compare the order and the
// arguments of the forwarded events.
class RecordingSink final : public IQ7NetResItemSink {
 public:
  void OnItemBegin(CDataQueue*, const char* name) override { events.push_back(std::string("begin ") + name); }
  void OnItemProgress(CDataQueue*, unsigned int done, unsigned int total) override {
    events.push_back("progress " + std::to_string(done) + "/" + std::to_string(total));
  }
  void OnItemEnd(CDataQueue*, const char* name, int code) override {
    events.push_back(std::string("end ") + name + " " + std::to_string(code));
  }
  std::vector<std::string> events;
};

// Stands in for the core: it records the popped item and then deletes it, so any item popped here
// must come from new.
class DeletingPopListener final : public CResNetReqItemImpl::INewResReqPopListener {
 public:
  void OnReqPopped(IQ7NetResReqItem* item) override {
    popped.push_back(item);
    delete item;
  }
  std::vector<IQ7NetResReqItem*> popped;
};

TEST(RequestItem, ForwardsEventsToTheSinkItsCoreHoldsNow) {
  RecordingSink sink;
  // SetRequest gets the address of this pointer, not a sink, and the item reads through it on
  // every event; the first begin is dropped while it is null, and the events after the assignment
  // reach the sink.
  IQ7NetResItemSink* coreSink = nullptr;  // the core has none yet
  DeletingPopListener core;
  CResNetReqItemImpl item;
  item.SetRequest("p.7z", nullptr, nullptr, &coreSink, &core);
  item.OnDownloadBegin(nullptr, "p.7z");  // dropped
  coreSink = &sink;                       // the core gets its sink later
  item.OnDownloadBegin(nullptr, "p.7z");
  item.OnDownloadProgress(nullptr, 5, 10);
  item.OnDownloadEnd(nullptr, "p.7z", 2);
  item.SetResult(0);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"begin p.7z", "progress 5/10", "end p.7z 2"}));
  EXPECT_EQ(item.result, 0);
}

TEST(RequestItem, SetRequestAndReset) {
  CResNetReqItemImpl item;
  EXPECT_STREQ(item.GetName(), "");
  EXPECT_EQ(item.result, kNetResPending);
  int deque = 0, package = 0;
  item.SetResult(2);
  item.SetRequest(nullptr, &deque, &package, nullptr, nullptr);
  EXPECT_STREQ(item.GetName(), "");  // a null name is the empty text
  EXPECT_EQ(item.result, 2);         // the result keeps its value
  EXPECT_EQ(item.deque, &deque);
  EXPECT_EQ(item.package, &package);
  item.OnDownloadEnd(nullptr, "", 1);  // no sink reference: dropped
  // Reset clears the deque pointer and puts the result back to pending.
  item.Reset();
  EXPECT_EQ(item.deque, nullptr);
  EXPECT_EQ(item.result, kNetResPending);
}

TEST(RequestItem, NotifyPoppedHandsTheItemToItsCore) {
  DeletingPopListener core;
  // Heap-allocated because the listener deletes it; after NotifyPopped only the stored pointer
  // value is compared, never dereferenced.
  auto* item = new CResNetReqItemImpl;
  item->SetRequest("p.7z", nullptr, nullptr, nullptr, &core);
  // The call goes through the interface pointer, so the test covers NotifyPopped as reached
  // through IQ7NetResReqItem.
  IQ7NetResReqItem* asInterface = item;
  asInterface->NotifyPopped();  // the core deletes it
  ASSERT_EQ(core.popped.size(), 1u);
  EXPECT_EQ(core.popped[0], asInterface);
}

}  // namespace
