// The network resource core against osprel's request-queue object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixture.h"

namespace {

using netres_test::g_failItems;
using netres_test::g_liveItems;

// Jobs are keyed by address only.
IDataObj* Job(int n) { return reinterpret_cast<IDataObj*>(static_cast<uintptr_t>(0x1000 + n * 16)); }

class CoreTest : public netres_test::NetResFixture {
 protected:
  ~CoreTest() override {
    core.Uninit();
    net->Uninit();
    core.DeleteAbandonedItems();
    EXPECT_EQ(g_liveItems.load(), 0);
  }
  // Two deques of three packages each, deque 1 the default; deque 3 is
  // defined but not set up.
  void StartTwoDeques(const char* setup = "<Setup ActId=\"1\">1;2;</Setup>") {
    LoadCategory(std::string("<Root Port=\"5\"><Deque Id=\"1\" Server=\"s1\" Ref=\"d1.xml\"/>"
                             "<Deque Id=\"2\" Server=\"s2\" Ref=\"d2.xml\"/>"
                             "<Deque Id=\"3\" Server=\"s3\" Ref=\"d3.xml\"/>") +
                     setup + "</Root>",
                 {{"d1.xml", "<Pack URL=\"a1\" Event=\"1\" Msg=\"11\" Param1=\"12\" Param2=\"13\"/><Pack URL=\"a2\"/>"
                             "<Pack URL=\"a3\"/>"},
                  {"d2.xml", "<Pack URL=\"b1\"/><Pack URL=\"b2\"/><Pack URL=\"b3\"/>"},
                  {"d3.xml", "<Pack URL=\"c1\" Event=\"1\" Msg=\"31\"/><Pack URL=\"c2\" Event=\"1\"/>"}});
    ASSERT_TRUE(net->Init(netres_test::kNetRoot, &netListener));
    ASSERT_TRUE(core.Init(&category, net.get(), &packageSink, &categoryListener, &itemSink));
  }

  CNetResCoreImpl core{&log, netres_test::MakeCountedItem};
};

TEST_F(CoreTest, InitQueuesEverySetupPackageAndTheFirstUpdatePushesThemAtOnce) {
  ServerKnows({"a1", "a2", "a3", "b1", "b2", "b3"});
  StartTwoDeques();
  EXPECT_EQ(g_liveItems.load(), 6);
  EXPECT_EQ(net->JournalWithoutPops(),
            (std::vector<std::string>{"Init", "AddCategory s1 5", "AddCategory s2 5", "PrioritizeCategory s1"}));
  net->ClearJournal();
  core.Update();
  EXPECT_EQ(net->JournalWithoutPops(),
            (std::vector<std::string>{"LockPushBuffer", "PushReq s1 a1", "PushReq s1 a2", "PushReq s1 a3",
                                      "PushReq s2 b1", "PushReq s2 b2", "PushReq s2 b3", "UnLockPushBuffer"}));
  ASSERT_TRUE(FramesUntil(core, [] { return g_liveItems.load() == 0; }));
  // Only a1 carries an event.
  EXPECT_EQ(packageSink.calls, (std::vector<std::string>{"a1 0 11 12 13"}));
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(core.GetDequeByQueue(core.GetQueueByDeque(category.FindDeque(2))), category.FindDeque(2));
  // An update with nothing pending does not touch the push buffer.
  net->ClearJournal();
  core.Update();
  EXPECT_TRUE(net->JournalWithoutPops().empty());
  EXPECT_TRUE(WaitIdle());
}

TEST_F(CoreTest, WaitingJobsAreReleasedWhenTheirPackagesComeBack) {
  ServerKnows({"c1", "c2"});
  StartTwoDeques("<Setup/>");
  NetResDeque d3 = category.FindDeque(3);
  NetResPackage c1 = Package(3, 0), c2 = Package(3, 1);
  // Job 1 and job 2 wait for c1 (one item); job 3 waits for c1 and c2; job 4
  // waits for c2 but is destroyed before it comes back.
  int status[5] = {1, 1, 1, 1, 1};
  for (int job : {1, 2, 3}) {
    core.AppendDownloadItem(d3, c1);
    core.RegisterWaitingInstance(d3, c1, Job(job), 1, &status[job]);
  }
  core.AppendDownloadItem(d3, c2);
  core.RegisterWaitingInstance(d3, c2, Job(3), 1, &status[3]);
  core.AppendDownloadItem(d3, c2);
  core.RegisterWaitingInstance(d3, c2, Job(4), 1, &status[4]);
  EXPECT_EQ(g_liveItems.load(), 2);
  core.CancelInstance(Job(4));
  // The personal deque got its category at the first request.
  EXPECT_EQ(net->JournalWithoutPops()[1], "AddCategory s3 5");
  ASSERT_TRUE(FramesUntil(core, [] { return g_liveItems.load() == 0; }));
  EXPECT_EQ(status[1], 2);
  EXPECT_EQ(status[2], 2);
  EXPECT_EQ(status[3], 2);
  EXPECT_EQ(status[4], 1);  // cancelled: not written
  EXPECT_EQ(packageSink.calls, (std::vector<std::string>{"c1 0 31 0 0", "c2 0 0 0 0"}));
}

TEST_F(CoreTest, AJobWaitingForTwoPackagesIsReleasedAfterBoth) {
  actions.serverNames = {"a1", "c2"};
  actions.lookups["c2"] = resdown::DiffLookup::kFetch;
  actions.downloads = {resdown::kDownloadComplete};
  actions.gateDownloads = true;
  StartTwoDeques("<Setup/>");
  int status = 1;
  // a1 is requested last, so its category is prioritised and served first.
  core.AppendDownloadItem(category.FindDeque(3), Package(3, 1));
  core.RegisterWaitingInstance(category.FindDeque(3), Package(3, 1), Job(1), 1, &status);
  core.AppendDownloadItem(category.FindDeque(1), Package(1, 0));
  core.RegisterWaitingInstance(category.FindDeque(1), Package(1, 0), Job(1), 1, &status);
  core.Update();
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  ASSERT_TRUE(FramesUntil(core, [&] { return g_liveItems.load() == 1; }));
  EXPECT_EQ(status, 1);  // a1 is back, c2 is held in service
  actions.Release();
  ASSERT_TRUE(FramesUntil(core, [&] { return status == 2; }));
  EXPECT_EQ(packageSink.calls, (std::vector<std::string>{"a1 0 11 12 13", "c2 0 0 0 0"}));
  // The item sink saw c2's download.
  EXPECT_TRUE(record.WaitFor("item-begin s3 c2"));
  EXPECT_TRUE(record.WaitFor("item-progress s3 5/10"));
  EXPECT_TRUE(record.WaitFor("item-end s3 c2 0"));
}

TEST_F(CoreTest, ResultsAndTheirLogLines) {
  struct Case {
    const char* package;
    int result;
    const char* line;  // null: none
  };
  const Case cases[] = {
      {"c1", 0, nullptr},
      {"c2", 1, "Error: Net resouce not found! When download c2 package"},
      {"c3", 2, "Error: Net error! When download c3 package"},
      {"c4", -1, "Error: Can't been recognized status returned by net download. -1"},
      {"c5", 7, "Error: Can't been recognized status returned by net download. 7"},
  };
  std::string packs;
  for (const Case& c : cases) packs += std::string("<Pack URL=\"") + c.package + "\" Event=\"1\"/>";
  LoadCategory("<Root Port=\"5\"><Deque Id=\"3\" Server=\"s3\" Ref=\"d3.xml\"/></Root>", {{"d3.xml", packs}});
  actions.serverNames = {"c1", "c3", "c4", "c5"};  // c2: not on the server
  actions.lookups["c3"] = resdown::DiffLookup::kFetch;
  actions.downloads = {resdown::kDownloadFailed, resdown::kDownloadFailed, resdown::kDownloadFailed};
  net->resultOnPop["c4"] = -1;
  net->resultOnPop["c5"] = 7;
  ASSERT_TRUE(net->Init(netres_test::kNetRoot, &netListener));
  ASSERT_TRUE(core.Init(&category, net.get(), &packageSink, &categoryListener, &itemSink));
  int status[5] = {1, 1, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    core.AppendDownloadItem(category.FindDeque(3), Package(3, i));
    core.RegisterWaitingInstance(category.FindDeque(3), Package(3, i), Job(i), 1, &status[i]);
  }
  ASSERT_TRUE(FramesUntil(core, [&] { return packageSink.calls.size() == 5; }));
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    if (c.line) lines.push_back(c.line);
  }
  std::vector<std::string> logged = Lines();
  std::sort(logged.begin(), logged.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(logged, lines);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(cases[i].package);
    EXPECT_EQ(status[i], 2);  // a failed package releases its waiters too
    EXPECT_NE(std::find(packageSink.calls.begin(), packageSink.calls.end(),
                        std::string(cases[i].package) + " " + std::to_string(cases[i].result) + " 0 0 0"),
              packageSink.calls.end());
  }
}

// ClearAll abandons what osprel holds: the item in service comes back and is
// deleted without touching the newer item of its package; the one still
// queued in osprel never comes back and is deleted after osprel's Uninit.
TEST_F(CoreTest, ClearAllWithAnItemInServiceAndOneQueued) {
  actions.serverNames = {"c1", "a1"};
  actions.lookups["c1"] = resdown::DiffLookup::kFetch;
  actions.downloads = {resdown::kDownloadComplete, resdown::kDownloadComplete};
  actions.gateDownloads = true;
  StartTwoDeques("<Setup/>");
  int early = 1, late = 1;
  core.AppendDownloadItem(category.FindDeque(1), Package(1, 0));
  core.AppendDownloadItem(category.FindDeque(3), Package(3, 0));  // prioritised: served first
  core.RegisterWaitingInstance(category.FindDeque(3), Package(3, 0), Job(1), 1, &early);
  core.Update();
  ASSERT_TRUE(actions.WaitForBlockedDownload());  // c1 in service, a1 waits behind it
  core.ClearAll();
  EXPECT_EQ(early, 2);  // its registration was dropped
  EXPECT_EQ(cleared.Names(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(g_liveItems.load(), 2);
  // A newer request for c1 while the old one is still in service.
  core.AppendDownloadItem(category.FindDeque(3), Package(3, 0));
  core.RegisterWaitingInstance(category.FindDeque(3), Package(3, 0), Job(2), 1, &late);
  EXPECT_EQ(g_liveItems.load(), 3);
  actions.Release();
  ASSERT_TRUE(WaitIdle());  // the old c1 waits on the pop side; the new one is not pushed yet
  core.Update();            // pushes the new c1, pops the old one
  EXPECT_EQ(packageSink.calls, (std::vector<std::string>{"c1 0 31 0 0"}));
  EXPECT_EQ(late, 1);
  EXPECT_EQ(g_liveItems.load(), 2);
  ASSERT_TRUE(FramesUntil(core, [&] { return late == 2; }));
  EXPECT_EQ(packageSink.calls, (std::vector<std::string>{"c1 0 31 0 0", "c1 0 31 0 0"}));
  EXPECT_EQ(g_liveItems.load(), 1);  // a1, taken out by ClearCategory, until Uninit
}

TEST_F(CoreTest, UnqueueableDequesReleaseTheirWaiters) {
  const std::string longName(64, 'n');
  LoadCategory("<Root Port=\"5\"><Deque Id=\"1\" Server=\"s1\" Ref=\"d1.xml\"/>"
               "<Deque Id=\"4\" Server=\"s4\" Port=\"\" Ref=\"d4.xml\"/>"
               "<Deque Id=\"5\" Server=\"" + longName + "\" Ref=\"d5.xml\"/>"
               "<Setup ActId=\"4\">4;9;1;</Setup></Root>",
               {{"d1.xml", "<Pack URL=\"a1\"/>"}, {"d4.xml", "<Pack URL=\"p4\"/>"}, {"d5.xml", "<Pack URL=\"p5\"/>"}});
  ServerKnows({"a1"});
  actions.gateDownloads = false;
  ASSERT_TRUE(net->Init(netres_test::kNetRoot, &netListener));
  ASSERT_TRUE(core.Init(&category, net.get(), &packageSink, &categoryListener, &itemSink));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: Append download deque to net module failed!",
                                               "Error: Not found net resource deque by index(1)",
                                               "Error: Can't found download deque by resouce handle."}));
  log.Clear();
  int alone = 1, mixed = 1;
  for (int id : {4, 5}) {
    core.AppendDownloadItem(category.FindDeque(id), Package(id, 0));
    core.RegisterWaitingInstance(category.FindDeque(id), Package(id, 0), Job(id), 1, &alone);
  }
  EXPECT_EQ(alone, 2);  // at once: nothing can come back
  // A job that also waits for a package in flight waits for that one.
  core.AppendDownloadItem(category.FindDeque(1), Package(1, 0));
  core.RegisterWaitingInstance(category.FindDeque(1), Package(1, 0), Job(7), 1, &mixed);
  core.AppendDownloadItem(category.FindDeque(4), Package(4, 0));
  core.RegisterWaitingInstance(category.FindDeque(4), Package(4, 0), Job(7), 1, &mixed);
  EXPECT_EQ(mixed, 1);
  ASSERT_TRUE(FramesUntil(core, [&] { return mixed == 2; }));
  const std::string refused = "Error: Resource package can't been committed to net download. Because not found download deque!";
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: Append download deque for personal to net module failed! ", refused,
                                               "Error: Append download deque for personal to net module failed! ", refused,
                                               "Error: Append download deque for personal to net module failed! ", refused}));
}

TEST_F(CoreTest, InitArgumentsStatusPointersAndAllocationFailures) {
  StartTwoDeques("<Setup/>");
  CNetResCoreImpl other(&log, netres_test::MakeCountedItem);
  EXPECT_FALSE(other.Init(nullptr, net.get(), nullptr, nullptr, nullptr));
  EXPECT_FALSE(other.Init(&category, nullptr, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Lines().empty());
  // A second Init logs the engine's assertion line and goes on.
  EXPECT_TRUE(core.Init(&category, net.get(), &packageSink, &categoryListener, &itemSink));
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_EQ(Lines()[0].find("\xA1\xEF" "ASSERT(m_pNet == NULL && m_pResouceCategory == NULL) in "), 0u);
  EXPECT_NE(Lines()[0].find(" line of NetResCoreImpl\xA1\xEF"), std::string::npos);
  log.Clear();

  NetResDeque d3 = category.FindDeque(3);
  int first = 1, second = 1;
  core.AppendDownloadItem(d3, Package(3, 0));
  core.RegisterWaitingInstance(d3, Package(3, 0), Job(1), 1, &first);
  core.RegisterWaitingInstance(d3, Package(3, 0), Job(1), 1, &second);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Error: Not the same pointer for single instance. That's used as status for net"}));
  log.Clear();
  g_failItems = true;
  core.AppendDownloadItem(d3, Package(3, 1));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: AppendDownloadItem. Resource package can't been committed to "
                                               "net download. Because new buffer failed!"}));
  g_failItems = false;
  // A package that is not the deque's, and a foreign deque, make nothing.
  core.AppendDownloadItem(d3, Package(1, 0));
  int foreign = 0;
  core.AppendDownloadItem(&foreign, &foreign);
  EXPECT_EQ(g_liveItems.load(), 1);
  ServerKnows({"c1"});
  ASSERT_TRUE(FramesUntil(core, [&] { return first == 2; }));
  EXPECT_EQ(second, 1);  // the first pointer was kept
}

TEST_F(CoreTest, InitLogsItemsThatCouldNotBeMade) {
  g_failItems = true;
  StartTwoDeques("<Setup>3;</Setup>");
  g_failItems = false;
  const std::string line = "Error: Resource package can't been committed to net download. Because new buffer failed!";
  EXPECT_EQ(Lines(), (std::vector<std::string>{line, line}));
  EXPECT_EQ(g_liveItems.load(), 0);
}

// Update runs every frame, Uninit or not: a core that is not initialised
// does nothing at all.
TEST_F(CoreTest, ACoreThatIsNotInitialisedDoesNothing) {
  ServerKnows({"a1", "a2", "a3", "b1", "b2", "b3"});
  CNetResCoreImpl fresh(&log, netres_test::MakeCountedItem);
  StartTwoDeques();
  ASSERT_TRUE(FramesUntil(core, [] { return g_liveItems.load() == 0; }));
  int status = 1;
  core.Uninit();
  for (CNetResCoreImpl* idle : {&fresh, &core}) {
    idle->Update();
    idle->AppendDownloadItem(category.FindDeque(1), Package(1, 0));
    idle->RegisterWaitingInstance(category.FindDeque(1), Package(1, 0), Job(1), 1, &status);
    idle->CancelInstance(Job(1));
    idle->ClearAll();
    idle->QueueRequest(nullptr, nullptr, true);
    EXPECT_EQ(idle->AddPersonalDeque(category.FindDeque(3)), nullptr);
    EXPECT_EQ(idle->GetQueueByDeque(category.FindDeque(1)), nullptr);
    EXPECT_EQ(idle->GetCategory(), nullptr);
    EXPECT_EQ(idle->GetNet(), nullptr);
    idle->Uninit();
  }
  EXPECT_EQ(status, 1);
  EXPECT_EQ(g_liveItems.load(), 0);
  EXPECT_TRUE(Lines().empty());
}

// osprel's worker may still serve an item while Uninit clears the core's item
// sink: its later events are dropped, and it is deleted after osprel's Uninit.
TEST_F(CoreTest, UninitWithARequestInService) {
  actions.serverNames = {"c1"};
  actions.lookups["c1"] = resdown::DiffLookup::kFetch;
  actions.downloads = {resdown::kDownloadComplete};
  actions.gateDownloads = true;
  StartTwoDeques("<Setup/>");
  core.AppendDownloadItem(category.FindDeque(3), Package(3, 0));
  core.Update();
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  EXPECT_TRUE(record.WaitFor("item-begin s3 c1"));
  core.Uninit();
  std::vector<std::string> calls = net->JournalWithoutPops();
  EXPECT_EQ(calls.back(), "ClearCategory s3");
  actions.Release();
  net->Uninit();  // waits for the pass
  const std::vector<std::string> events = record.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "item-end s3 c1 0"), 0);
  EXPECT_EQ(g_liveItems.load(), 1);
  core.DeleteAbandonedItems();
  EXPECT_EQ(g_liveItems.load(), 0);
  EXPECT_TRUE(packageSink.calls.empty());
}

}  // namespace
