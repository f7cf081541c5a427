// The category queue and its mutex.
#include <gtest/gtest.h>

#include <thread>

#include "data_queue.h"
#include "fake_client.h"

namespace {

using resdown_test::EventRecord;
using resdown_test::RecordingItem;

// Pop on an empty queue returns false and leaves the caller's pointer exactly as it was, so
// callers must test the return value rather than the pointer.
TEST(CategoryQueue, PopOnEmptyLeavesItsArgument) {
  CDataQueue queue;
  EventRecord record;
  RecordingItem item(record, "a");
  IQ7NetResReqItem* out = &item;
  EXPECT_FALSE(queue.Pop(out));
  EXPECT_EQ(out, &item);
}

// The queue holds items only by pointer, so Clear and the queue's destruction drop them without
// touching the items themselves.
TEST(CategoryQueue, FirstInFirstOutAndClearFreesNothing) {
  EventRecord record;
  RecordingItem a(record, "a"), b(record, "b"), c(record, "c");
  {
    auto queue = std::make_unique<CDataQueue>();
    for (IQ7NetResReqItem* item : {&a, &b, &c}) queue->Push(item);
    IQ7NetResReqItem* out = nullptr;
    ASSERT_TRUE(queue->Pop(out));
    EXPECT_EQ(out, &a);
    queue->Clear();
    EXPECT_EQ(queue->Size(), 0);
    queue->Push(&c);  // destroyed while holding an item
  }
  // The items were only referred to: they are intact and untouched.
  EXPECT_STREQ(c.GetName(), "c");
  // An empty record shows that no recorded event came from any item during Pop, Clear or the
  // destruction.
  EXPECT_TRUE(record.Events().empty());
}

// Two threads push at once in each of twenty rounds; a push lost to the race would leave Size at
// 1.
TEST(CategoryQueue, PushesFromTwoThreadsBothLand) {
  EventRecord record;
  RecordingItem a(record, "a"), b(record, "b");
  CDataQueue queue;
  for (int round = 0; round < 20; ++round) {
    std::thread one([&] { queue.Push(&a); });
    std::thread two([&] { queue.Push(&b); });
    one.join();
    two.join();
    ASSERT_EQ(queue.Size(), 2);
    // Emptied each round so the size check counts only that round's two pushes.
    queue.Clear();
  }
}

}  // namespace
