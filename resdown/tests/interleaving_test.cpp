// The game thread against a running pass: a download that blocks until the
// test releases it (or a stop ends it) holds the pass in the middle.
#include <gtest/gtest.h>

#include "object_fixture.h"
#include "time_factor.h"

namespace {

using resdown::DiffLookup;
using resdown_test::ObjectFixture;

class Interleaving : public ObjectFixture {
 protected:
  // Every name is listed and must be fetched; downloads block.
  void StartBlocking(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      actions.serverNames.insert(name);
      actions.lookups[name] = DiffLookup::kFetch;
    }
    actions.gateDownloads = true;
    actions.downloads = {1, 1, 1, 1, 1, 1};
    Start();
  }
  // Index of event in the record, or -1.
  int IndexOf(const std::string& event) {
    const auto all = record.Events();
    auto at = std::find(all.begin(), all.end(), event);
    return at == all.end() ? -1 : static_cast<int>(at - all.begin());
  }
};

TEST_F(Interleaving, PushToTheCategoryInServiceIsServedByALaterPass) {
  StartBlocking({"a", "b"});
  CDataQueue* q1 = Add("q1");
  Push(q1, {Item("a")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  Push(q1, {Item("b")});
  actions.Release();
  ASSERT_TRUE(WaitIdle());
  // b's download comes after the second pass began.
  const auto all = record.Events();
  const int secondPass = static_cast<int>(std::find(std::find(all.begin(), all.end(), "beginpass") + 1, all.end(),
                                                    "beginpass") - all.begin());
  EXPECT_LT(IndexOf("result a 0"), secondPass);
  EXPECT_GT(IndexOf("begin q1 b"), secondPass);
  EXPECT_EQ(PopAll(q1), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Interleaving, PushToAnotherCategoryIsServedByTheSamePass) {
  StartBlocking({"a", "c"});
  CDataQueue* q1 = Add("q1");
  CDataQueue* q2 = Add("q2");
  Push(q1, {Item("a")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  Push(q2, {Item("c")});
  actions.Release();
  ASSERT_TRUE(WaitIdle());
  // Served before the thread of the second unlock started its check-list step.
  const auto all = record.Events();
  const int secondStep = static_cast<int>(
      std::find(std::find(all.begin(), all.end(), "preparechecklist") + 1, all.end(), "preparechecklist") -
      all.begin());
  EXPECT_LT(IndexOf("result c 0"), secondStep);
  EXPECT_EQ(PopAll(q1), std::vector<std::string>{"a"});
  EXPECT_EQ(PopAll(q2), std::vector<std::string>{"c"});
}

TEST_F(Interleaving, ClearCategoryDuringServiceKeepsTheTakenRequests) {
  StartBlocking({"a", "b"});
  CDataQueue* q1 = Add("q1");
  Push(q1, {Item("a")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  Push(q1, {Item("b")});
  net->ClearCategory(q1);
  actions.Release();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(PopAll(q1), std::vector<std::string>{"a"});
  EXPECT_EQ(IndexOf("begin q1 b"), -1);  // b was removed before any pass touched it
  EXPECT_EQ(items[1]->result, kNetResPending);
  // The category takes requests again.
  Push(q1, {Item("b")});
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(PopAll(q1), std::vector<std::string>{"b"});
}

TEST_F(Interleaving, PrioritizeMovesOnlyAWaitingCategory) {
  actions.serverNames = {"a", "b", "c"};
  Start();
  CDataQueue* q1 = Add("q1");
  CDataQueue* q2 = Add("q2");
  CDataQueue* q3 = Add("q3");
  net->PushReq(q1, Item("a"));
  net->PushReq(q2, Item("b"));
  net->PushReq(q3, Item("c"));
  net->PrioritizeCategory(q3);  // waiting: to the front
  ASSERT_TRUE(net->RunDownloadsNow(0));
  EXPECT_EQ(EventsFrom("beginpass"),
            (std::vector<std::string>{"beginpass", "batch q3", "end q3 c 0", "result c 0", "batch q1", "end q1 a 0",
                                      "result a 0", "batch q2", "end q2 b 0", "result b 0"}));
  for (CDataQueue* q : {q1, q2, q3}) {
    EXPECT_EQ(PopAll(q).size(), 1u);
    PopAll(q);  // drained: idle
  }
  EXPECT_FALSE(net->LockPopBuffer());
  net->PrioritizeCategory(q1);  // idle: stays off both lists
  ASSERT_TRUE(net->RunDownloadsNow(0));
  EXPECT_FALSE(net->LockPopBuffer());
}

TEST_F(Interleaving, PrioritizeOnTheCategoryInServiceChangesNothing) {
  StartBlocking({"a", "b"});
  CDataQueue* q1 = Add("q1");
  CDataQueue* q2 = Add("q2");
  Push(q1, {Item("a")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  net->PrioritizeCategory(q1);
  Push(q2, {Item("b")});
  actions.Release();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(PopAll(q1), std::vector<std::string>{"a"});
  EXPECT_TRUE(PopAll(q1).empty());  // q1 was not served a second time
  EXPECT_EQ(PopAll(q2), std::vector<std::string>{"b"});
}

TEST_F(Interleaving, StopAllWithAndWithoutARunningDownload) {
  StartBlocking({"a"});
  EXPECT_TRUE(net->StopAll(0));  // nothing runs: its thread starts and ends
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(record.Count(), 0u);
  CDataQueue* q1 = Add("q1");
  Push(q1, {Item("a")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  EXPECT_TRUE(net->StopAll(0));
  ASSERT_TRUE(record.WaitFor("stopped q1"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(items[0]->result, kNetResPending);
  EXPECT_EQ(PopAll(q1), std::vector<std::string>{"a"});
}

TEST_F(Interleaving, UninitWhileThePassBlocksEndsEveryThreadFirst) {
  StartBlocking({"a", "b", "c"});
  CDataQueue* q1 = Add("q1");
  CDataQueue* q2 = Add("q2");
  Push(q1, {Item("a"), Item("b")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  Push(q2, {Item("c")});  // a second check-list thread now waits
  EXPECT_EQ(host.networkUses, 1);
  net->Uninit();
  const size_t events = record.Count();
  EXPECT_EQ(net->LiveThreadCount(), 0u);
  EXPECT_EQ(host.networkUses, 0);  // ended with the object, after its threads
  // a ended as stopped, b and c were never served: no result, no events.
  for (const auto& item : items) EXPECT_EQ(item->result, kNetResPending) << item->name();
  EXPECT_EQ(IndexOf("stopped q1"), -1);
  EXPECT_EQ(IndexOf("begin q1 b"), -1);
  EXPECT_EQ(IndexOf("begin q2 c"), -1);
  EXPECT_EQ(record.Count(), events);
  EXPECT_FALSE(net->LockPushBuffer());
}

// The network use lasts from Init to the orderly end: a second Init begins
// none, a second Uninit ends none, and an object destroyed without Uninit
// still ends its own.
TEST_F(Interleaving, NetworkUseIsBegunOnceAndEndedOnce) {
  Start();
  ASSERT_TRUE(net->Init(resdown_test::kRoot, &netListener));
  EXPECT_EQ(host.networkUses, 1);
  net->Uninit();
  net->Uninit();
  EXPECT_EQ(host.networkUses, 0);
  net.reset();
  EXPECT_EQ(host.networkUses, 0);

  Start();
  EXPECT_EQ(host.networkUses, 1);
  net.reset();
  EXPECT_EQ(host.networkUses, 0);
}

TEST_F(Interleaving, UnlocksDuringABlockedPassLeaveAtMostTwoThreads) {
  StartBlocking({"a"});
  CDataQueue* q1 = Add("q1");
  Push(q1, {Item("a")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(net->LockPushBuffer());
    net->UnLockPushBuffer();
  }
  EXPECT_LE(net->LiveThreadCount(), 2u);
  actions.Release();
  ASSERT_TRUE(WaitIdle());
  // One running step and one waiting one: two check-list steps in all.
  size_t steps = 0;
  for (const auto& event : record.Events()) steps += (event == "preparechecklist");
  EXPECT_EQ(steps, 2u);
}

// The game's own cycle (push, the pass, pop; no RunDownloadsNow) joins the
// threads of ended passes: they do not pile up with their handles.
TEST_F(Interleaving, PushAndPopPhasesLeaveAtMostTwoTrackedThreads) {
  Start();
  CDataQueue* q1 = Add("q1");
  for (int phase = 0; phase < 200; ++phase) {
    const std::string name = "p" + std::to_string(phase);
    Push(q1, {Item(name)});
    std::vector<std::string> popped;
    for (const DWORD start = GetTickCount(); popped.empty() && GetTickCount() - start <= testtime::Scaled(5000);) {
      popped = PopAll(q1);
      if (popped.empty()) Sleep(1);
    }
    ASSERT_EQ(popped, std::vector<std::string>{name});
    // The pass has ended before the next phase.
    for (const DWORD start = GetTickCount(); !net->RunnerIdle() && GetTickCount() - start <= testtime::Scaled(5000);) {
      Sleep(1);
    }
    ASSERT_TRUE(net->RunnerIdle());
    ASSERT_LE(net->TrackedThreadCount(), 2u) << "phase " << phase;
  }
}

// Init under a running pass would clear the lists and move the root it uses.
TEST_F(Interleaving, InitDuringABlockedPassIsRefusedAndThePassEndsNormally) {
  StartBlocking({"a"});
  CDataQueue* q1 = Add("q1");
  Push(q1, {Item("a")});
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  EXPECT_FALSE(net->Init(resdown_test::kRoot, &netListener));
  actions.Release();
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(PopAll(q1), std::vector<std::string>{"a"});
  EXPECT_EQ(items[0]->result, kNetResDone);
  EXPECT_TRUE(net->Init(resdown_test::kRoot, &netListener));  // idle again: accepted
}

}  // namespace
