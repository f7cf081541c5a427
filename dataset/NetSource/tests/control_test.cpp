// The network resource control on osprel's request-queue object.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "NetResControlImpl.h"
#include "core_fixture.h"

namespace {

using netres_test::g_liveItems;

// Set by the fixture constructor to the journaling wrapper, so the control under test uses the
// same object whose calls the journal records.
IQ7NetResDown* g_factoryNet = nullptr;
// This is the default factory handed to CNetResControlImpl. It returns the current g_factoryNet
// rather than making a new object, so every Init gets the wrapper.
IQ7NetResDown* TestFactory() { return g_factoryNet; }

class ControlTest : public netres_test::NetResFixture {
 protected:
  ControlTest() {
    // This must happen before Make, because TestFactory reads the pointer when the control's Init
    // calls the factory.
    g_factoryNet = net.get();
    // Only deque 1 (alias "one", package a1) is in Setup, so Init queues a1 and registers only s1,
    // with port 5. Deque 3 (package c1 with Event and Msg 4) gets its queue only when a request
    // needs it.
    WriteCategory("<Root Port=\"5\"><Deque Id=\"1\" Server=\"s1\" Alias=\"one\" Ref=\"d1.xml\"/>"
                  "<Deque Id=\"3\" Server=\"s3\" Ref=\"d3.xml\"/><Setup ActId=\"1\">1;</Setup></Root>",
                  {{"d1.xml", "<Pack URL=\"a1\" Alias=\"A\"/>"}, {"d3.xml", "<Pack URL=\"c1\" Event=\"1\" Msg=\"4\"/>"}});
  }
  ~ControlTest() override {
    // The control is released before the count check, so its teardown has deleted the items it
    // made; a leak shows as a nonzero g_liveItems.
    if (control) control->Release();
    EXPECT_EQ(g_liveItems.load(), 0);
  }
  IQ7NetResControl* Make(CreateNetResDownFn factory = TestFactory) {
    // Make stores the pointer for the destructor and does not release an earlier one. Tests that
    // make several controls release and null it themselves.
    control = new CNetResControlImpl(factory, &log, netres_test::MakeCountedItem);
    return control;
  }
  bool Init(const char* categoryFile = "category.xml") {
    // Before Init the core has no category, so the sink names packages through the fixture's own
    // category.
    packageSink.category = control->GetCore()->GetCategory() ? control->GetCore()->GetCategory() : &category;
    const bool ok = control->Init(root.Path().c_str(), categoryFile, &categoryListener, &packageSink, &itemSink,
                         &netListener);
    // After a successful Init the sink switches to the core's loaded category, because package
    // handles now come from there.
    if (ok) packageSink.category = control->GetCore()->GetCategory();
    return ok;
  }
  // The request-queue object reads its configuration below this root.
  void Configure() {
    // Keys have the form "<ini path>|<key>" under this test root. Without them, the first case
    // below shows that Init fails.
    const std::string ini = root.Path() + "\\ini\\AutoCheckQ7.ini|";
    host.config[ini + "CheckDatUrl"] = "http://check";
    host.config[ini + "CdnDownDatUrl"] = "http://cdn";
    host.config[ini + "DownDatUrl"] = "http://down";
    host.config[ini + "type"] = "1";
  }

  IQ7NetResControl* control = nullptr;
};

// Each callback object reaches the part that calls it: the category
// listener osprel's categories, the package sink and item sink the core's
// packages and items, the net listener osprel's check-list step.
TEST_F(ControlTest, InitHandsEachCallbackObjectToItsPart) {
  // The script makes the server know a1 and c1, forces a fetch for c1, and completes its single
  // download. Only c1 therefore yields item events.
  Configure();
  actions.serverNames = {"a1", "c1"};
  actions.lookups["c1"] = resdown::DiffLookup::kFetch;
  actions.downloads = {resdown::kDownloadComplete};
  Make();
  ASSERT_TRUE(Init());
  // Only s1 is added and prioritised at Init, because deque 3 is not in Setup.
  EXPECT_EQ(net->JournalWithoutPops(),
            (std::vector<std::string>{"Init", "AddCategory s1 5", "PrioritizeCategory s1"}));
  IQ7NetResCore* core = control->GetCore();
  EXPECT_EQ(core->GetCategory()->GetDequeCount(), 1);
  EXPECT_EQ(core->GetNet(), net.get());
  NetResDeque d3 = control->FindDeque(3);
  NetResPackage c1 = core->GetCategory()->GetPackage(d3, 0);
  int status = 1;
  core->AppendDownloadItem(d3, c1);
  core->RegisterWaitingInstance(d3, c1, nullptr, 1, &status);
  // Frames drive the pops. The wait also needs every item deleted, including a1, which was queued
  // at Init.
  ASSERT_TRUE(FramesUntil(*core, [&] { return status == 2 && g_liveItems.load() == 0; }));
  // "c1 0 4 0 0" is result 0, Msg 4 from d3.xml, and the two params defaulting to 0. a1 has no
  // Event, so it reports nothing.
  EXPECT_EQ(packageSink.calls, (std::vector<std::string>{"c1 0 4 0 0"}));
  // The listeners' events come from osprel's thread, so they are awaited rather than checked at
  // once.
  EXPECT_TRUE(record.WaitFor("connect s3"));
  EXPECT_TRUE(record.WaitFor("item-begin s3 c1"));
  EXPECT_TRUE(record.WaitFor("item-end s3 c1 0"));
  EXPECT_TRUE(record.WaitFor("verify 1"));
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ControlTest, InitFailsWithoutAWorkingRequestQueueObject) {
  struct Case {
    const char* label;
    CreateNetResDownFn factory;
    bool configured;
  };
  // All three cases log the same line. Configuration stays in the shared host, so the unconfigured
  // case must run first.
  const Case cases[] = {{"no configuration", TestFactory, false},
                        {"no factory", nullptr, true},
                        {"no object", [] { return static_cast<IQ7NetResDown*>(nullptr); }, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log.Clear();
    if (c.configured) Configure();
    Make(c.factory);
    EXPECT_FALSE(Init());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: Failed to create net download module"}));
    EXPECT_EQ(control->GetDequeCount(), 0);
    // StopAll is forwarded even after a failed Init, and it succeeds only when TestFactory
    // produced the wrapper.
    EXPECT_EQ(control->StopAll(), c.factory == TestFactory);  // the object is usable without configuration
    // The pointer is released and nulled so that neither the next Make nor the destructor releases
    // it a second time.
    control->Release();
    control = nullptr;
  }
}

TEST_F(ControlTest, AMissingCategoryFileStillInitialises) {
  Configure();
  Make();
  // A missing category file is logged, yet Init succeeds with zero deques. Only "Init" is
  // journalled because no category is added.
  ASSERT_TRUE(Init("none.xml"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: Can't open resource category file. " + root.Path() +
                                               "\\none.xml"}));
  EXPECT_EQ(control->GetDequeCount(), 0);
  EXPECT_EQ(g_liveItems.load(), 0);
  EXPECT_EQ(net->JournalWithoutPops(), (std::vector<std::string>{"Init"}));
}

TEST_F(ControlTest, ForwardingSlotsAndUnknownHandles) {
  Configure();
  actions.serverNames = {"a1"};
  Make();
  ASSERT_TRUE(Init());
  NetResDeque d1 = control->FindDeque(1);
  CDataQueue* q1 = control->GetQueueByDeque(d1);
  ASSERT_NE(q1, nullptr);
  EXPECT_EQ(control->GetDequeByQueue(q1), d1);
  EXPECT_EQ(control->GetDequeIdByQueue(q1), 1);
  EXPECT_EQ(control->GetDequeCount(), 1);
  EXPECT_EQ(control->GetDeque(0), d1);
  EXPECT_EQ(control->GetDefaultDeque(), d1);
  EXPECT_STREQ(control->GetDequeAlias(d1), "one");
  EXPECT_EQ(control->GetPackageCount(d1), 1);
  NetResPackage a1 = control->GetCore()->GetCategory()->GetPackage(d1, 0);
  EXPECT_STREQ(control->GetPackageAlias(a1), "A");
  EXPECT_EQ(control->GetPackageDeque(a1), d1);
  // A deque without category gets one on request.
  NetResDeque d3 = control->FindDeque(3);
  // Deque 3 has no queue until AddPersonalDeque makes one. A repeated call returns that same
  // queue.
  EXPECT_EQ(control->GetQueueByDeque(d3), nullptr);
  CDataQueue* q3 = control->AddPersonalDeque(d3);
  ASSERT_NE(q3, nullptr);
  EXPECT_EQ(control->AddPersonalDeque(d3), q3);
  EXPECT_EQ(control->GetDequeIdByQueue(q3), 3);
  // Unknown and null handles.
  int local = 0;
  // A local int's address stands for a handle the control never issued; lookups answer -1 or null
  // for it.
  CDataQueue* foreign = reinterpret_cast<CDataQueue*>(&local);
  EXPECT_EQ(control->GetDequeIdByQueue(foreign), -1);
  EXPECT_EQ(control->GetDequeIdByQueue(nullptr), -1);
  EXPECT_EQ(control->GetDequeByQueue(foreign), nullptr);
  EXPECT_EQ(control->FindDeque(2), nullptr);
  EXPECT_EQ(control->GetDequeAlias(&local), nullptr);
  EXPECT_EQ(control->GetPackageCount(&local), 0);
  EXPECT_EQ(control->GetPackageDeque(&local), nullptr);
  EXPECT_EQ(control->AddPersonalDeque(&local), nullptr);
  // Of the unknown-handle calls above, only AddPersonalDeque logs.
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: Not found net resource  server info for personal download"}));
  log.Clear();
  // The empty log checked at the end shows that prioritising a foreign queue logs nothing.
  control->PrioritizeCategory(foreign);
  // The game's own item: pushed at the next update, its category moved to the
  // front after the push, handed back through its own NotifyPopped.
  resdown_test::RecordingItem own(record, "a1");
  net->ClearJournal();
  // Nothing reaches osprel here; the next Update pushes the item.
  control->QueueRequest(q3, &own, true);
  EXPECT_TRUE(net->JournalWithoutPops().empty());
  ASSERT_TRUE(FramesUntil(*control->GetCore(), [&] { return own.result == 0 && g_liveItems.load() == 0; }));
  EXPECT_TRUE(record.WaitFor("popped a1"));
  const std::vector<std::string> calls = net->JournalWithoutPops();
  // One push-buffer lock covers both pushes: a1 for s1, left from Init's setup, and the game's own
  // a1 for s3. Prioritising s3 follows the unlock.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
            (std::vector<std::string>{"LockPushBuffer", "PushReq s1 a1", "PushReq s3 a1", "UnLockPushBuffer"}));
  EXPECT_EQ(calls[4], "PrioritizeCategory s3");
  EXPECT_TRUE(control->StopAll());
  EXPECT_TRUE(WaitIdle());
  // After StopAll, RunDownloadsNow returns true on an initialised object, in contrast with the
  // false result after Uninit.
  EXPECT_TRUE(control->RunDownloadsNow());
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ControlTest, UninitClearsEveryCategoryFirstAndInitFailsAfterIt) {
  Configure();
  Make();
  ASSERT_TRUE(Init());
  control->AddPersonalDeque(control->FindDeque(3));
  net->ClearJournal();
  control->Uninit();
  std::vector<std::string> calls = net->JournalWithoutPops();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2], "Uninit");
  // Both categories are cleared before the object's own Uninit, in either order, so only those two
  // entries are sorted.
  std::sort(calls.begin(), calls.begin() + 2);  // categories in no fixed order
  EXPECT_EQ(calls, (std::vector<std::string>{"ClearCategory s1", "ClearCategory s3", "Uninit"}));
  // a1 was taken out by ClearCategory and was deleted by the object's Uninit.
  EXPECT_EQ(g_liveItems.load(), 0);  // a1, queued at Init and never pushed
  log.Clear();
  // A second Init after Uninit fails with the missing-object line and leaves the core without a
  // net.
  EXPECT_FALSE(Init());
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Error: Failed to create net download module"}));
  EXPECT_EQ(control->GetCore()->GetNet(), nullptr);
  // Update must stay callable on a core that is not initialised.
  control->GetCore()->Update();  // each frame, initialised or not
  EXPECT_FALSE(control->RunDownloadsNow());
}

// Release waits for osprel's pass: nothing calls the game's objects after it
// returns, and the item that was in service is deleted.
TEST_F(ControlTest, NoCallbackAfterReleaseWithARequestInService) {
  Configure();
  actions.serverNames = {"a1", "c1"};
  actions.lookups["c1"] = resdown::DiffLookup::kFetch;
  actions.downloads = {resdown::kDownloadComplete};
  // The gate holds c1's download in service until actions.Release.
  actions.gateDownloads = true;
  Make();
  ASSERT_TRUE(Init());
  IQ7NetResCore* core = control->GetCore();
  int status = 1;
  core->AppendDownloadItem(control->FindDeque(3), control->GetCore()->GetCategory()->GetPackage(control->FindDeque(3), 0));
  core->RegisterWaitingInstance(nullptr, nullptr, nullptr, 0, &status);
  core->Update();
  ASSERT_TRUE(actions.WaitForBlockedDownload());
  // Let the download go once osprel's Uninit waits for it.
  std::thread releaser([this] {
    for (int i = 0; i < 5000; ++i) {
      const std::vector<std::string> calls = net->Journal();
      if (std::find(calls.begin(), calls.end(), "Uninit") != calls.end()) break;
      Sleep(2);
    }
    actions.Release();
  });
  control->Release();
  control = nullptr;
  releaser.join();
  // Once Release has returned and every worker thread is gone, the record must not grow; no event
  // arrives late.
  const size_t seen = record.Count();
  EXPECT_EQ(real->LiveThreadCount(), 0u);
  EXPECT_EQ(record.Count(), seen);
  const std::vector<std::string> events = record.Events();
  // c1's end event never reaches the item sink, because Release cleared the sink before the
  // download finished.
  EXPECT_EQ(std::count(events.begin(), events.end(), "item-end s3 c1 0"), 0);  // the sink was gone
  EXPECT_TRUE(packageSink.calls.empty());
  EXPECT_EQ(g_liveItems.load(), 0);
}

}  // namespace
