// The core's surroundings in tests: osprel's real request-queue object on the
// fake client's scripted actions and recording host, behind a wrapper that
// journals every call; the real category on files in a temp root; items
// counted; recording sinks for the game client.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CResNetReqItemImpl.h"
#include "NetResCoreImpl.h"
#include "Q7ResourceCategoryImpl.h"
#include "fake_client.h"
#include "net_res_test_support.h"
#include "request_queue.h"

namespace netres_test {

using resdown_test::EventRecord;

// Items the core makes, counted; allocation can be made to fail.
inline std::atomic<int> g_liveItems{0};
inline std::atomic<bool> g_failItems{false};
class CountedItem final : public CResNetReqItemImpl {
 public:
  CountedItem() { ++g_liveItems; }
  ~CountedItem() override { --g_liveItems; }
};
inline CResNetReqItemImpl* MakeCountedItem() { return g_failItems ? nullptr : new CountedItem; }

// The calls made on the request-queue object, in order, queues named by the
// category name they were registered with.
class JournalingNet final : public IQ7NetResDown {
 public:
  explicit JournalingNet(IQ7NetResDown& real) : real_(real) {}

  std::vector<std::string> Journal() {
    std::lock_guard<std::mutex> hold(mutex_);
    return journal_;
  }
  // The calls other than the pop phase's, which runs every frame.
  std::vector<std::string> JournalWithoutPops() {
    std::vector<std::string> kept;
    for (const std::string& call : Journal()) {
      if (call.rfind("LockPopBuffer", 0) != 0 && call.rfind("PopReq", 0) != 0 && call != "UnLockPopBuffer") {
        kept.push_back(call);
      }
    }
    return kept;
  }
  void ClearJournal() {
    std::lock_guard<std::mutex> hold(mutex_);
    journal_.clear();
  }
  std::string Label(CDataQueue* queue) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = labels_.find(queue);
    return found == labels_.end() ? (queue ? "q?" : "null") : found->second;
  }
  // Results set on items of these names as PopReq hands them back.
  std::map<std::string, int> resultOnPop;

  bool Init(const char* rootDir, IQ7NetResListener* listener) override {
    Add("Init");
    return real_.Init(rootDir, listener);
  }
  void Uninit() override {
    Add("Uninit");
    real_.Uninit();
  }
  bool StopAll(int unused) override {
    Add("StopAll " + std::to_string(unused));
    return real_.StopAll(unused);
  }
  bool RunDownloadsNow(int unused) override {
    Add("RunDownloadsNow " + std::to_string(unused));
    return real_.RunDownloadsNow(unused);
  }
  CDataQueue* AddCategory(const char* name, int id, IQ7NetResCategoryListener* listener) override {
    CDataQueue* queue = real_.AddCategory(name, id, listener);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (queue) labels_[queue] = name;
    }
    Add(std::string("AddCategory ") + (name ? name : "null") + " " + std::to_string(id) + (queue ? "" : " refused"));
    if (queue && record) record->NameQueue(queue, name);
    return queue;
  }
  void PrioritizeCategory(CDataQueue* handle) override {
    Add("PrioritizeCategory " + Label(handle));
    real_.PrioritizeCategory(handle);
  }
  void ClearCategory(CDataQueue* handle) override {
    Add("ClearCategory " + Label(handle));
    real_.ClearCategory(handle);
  }
  bool LockPushBuffer() override {
    Add("LockPushBuffer");
    return real_.LockPushBuffer();
  }
  void UnLockPushBuffer() override {
    Add("UnLockPushBuffer");
    real_.UnLockPushBuffer();
  }
  void PushReq(CDataQueue* handle, IQ7NetResReqItem* item) override {
    Add("PushReq " + Label(handle) + " " + (item ? item->GetName() : "null"));
    real_.PushReq(handle, item);
  }
  bool LockPopBuffer() override {
    const bool locked = real_.LockPopBuffer();
    Add(locked ? "LockPopBuffer 1" : "LockPopBuffer 0");
    return locked;
  }
  void UnLockPopBuffer() override {
    Add("UnLockPopBuffer");
    real_.UnLockPopBuffer();
  }
  IQ7NetResReqItem* PopReq(CDataQueue* handle) override {
    IQ7NetResReqItem* item = real_.PopReq(handle);
    if (item) {
      auto forced = resultOnPop.find(item->GetName());
      if (forced != resultOnPop.end()) item->SetResult(forced->second);
    }
    Add("PopReq " + Label(handle) + " " + (item ? item->GetName() : "-"));
    return item;
  }
  void ReleaseAll() override {
    Add("ReleaseAll");
    real_.ReleaseAll();
  }

  EventRecord* record = nullptr;  // told the labels of new queues

 private:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> hold(mutex_);
    journal_.push_back(call);
  }
  IQ7NetResDown& real_;
  std::mutex mutex_;
  std::vector<std::string> journal_;
  std::map<CDataQueue*, std::string> labels_;
};

// What ClearCategory took out of osprel (called under its buffer lock).
class ClearedRecord final : public resdown::IClearedRequestSink {
 public:
  void OnRequestCleared(CDataQueue*, IQ7NetResReqItem* item) override {
    std::lock_guard<std::mutex> hold(mutex_);
    names_.push_back(item->GetName());
  }
  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> hold(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

// The game client's item sink: events into the shared record.
class RecordingItemSink final : public IQ7NetResItemSink {
 public:
  explicit RecordingItemSink(EventRecord& record) : record_(record) {}
  void OnItemBegin(CDataQueue* queue, const char* name) override {
    record_.Add("item-begin " + record_.Label(queue) + " " + name);
  }
  void OnItemProgress(CDataQueue* queue, unsigned int done, unsigned int total) override {
    record_.Add("item-progress " + record_.Label(queue) + " " + std::to_string(done) + "/" + std::to_string(total));
  }
  void OnItemEnd(CDataQueue* queue, const char* name, int code) override {
    record_.Add("item-end " + record_.Label(queue) + " " + name + " " + std::to_string(code));
  }

 private:
  EventRecord& record_;
};

// The game client's package sink: "<package name> <result> <msg> <param1> <param2>".
class RecordingPackageSink final : public IQ7NetResPackageSink {
 public:
  explicit RecordingPackageSink(IQ7ResourceCategory& names) : category(&names) {}
  void OnPackageDone(void* deque, void* package, int result, int msg, int param1, int param2) override {
    EXPECT_EQ(category->GetPackageDeque(package), deque);
    calls.push_back(std::string(category->GetPackageName(package)) + " " + std::to_string(result) + " " +
                    std::to_string(msg) + " " + std::to_string(param1) + " " + std::to_string(param2));
  }
  std::vector<std::string> calls;  // game thread only
  IQ7ResourceCategory* category;   // names the packages
};

constexpr char kNetRoot[] = "C:\\netroot";

// A category on files, osprel's object on the scripted actions, the sinks.
class NetResFixture : public ::testing::Test {
 protected:
  NetResFixture()
      : actions(record), categoryListener(record), netListener(record), itemSink(record), packageSink(category) {
    g_liveItems = 0;
    g_failItems = false;
    const std::string ini = std::string(kNetRoot) + "\\ini\\AutoCheckQ7.ini|";
    host.config[ini + "CheckDatUrl"] = "http://check";
    host.config[ini + "CdnDownDatUrl"] = "http://cdn";
    host.config[ini + "DownDatUrl"] = "http://down";
    host.config[ini + "type"] = "1";
    resdown::ObjectOptions options;
    options.categoryPauseMs = 1;
    options.clearedSink = &cleared;
    real = std::make_unique<resdown::Q7NetResDown>(host, actions, options);
    net = std::make_unique<JournalingNet>(*real);
    net->record = &record;
  }

  // Writes the category file and the detail files (ref -> "<Pack .../>..." ).
  void WriteCategory(const std::string& rootXml, const std::map<std::string, std::string>& details) {
    root.Write("category.xml", rootXml);
    for (const auto& detail : details) root.Write(detail.first, "<Deque>" + detail.second + "</Deque>");
  }
  void LoadCategory(const std::string& rootXml, const std::map<std::string, std::string>& details) {
    WriteCategory(rootXml, details);
    category.SetRoot(root.Path().c_str());
    ASSERT_TRUE(category.Load("category.xml"));
  }
  NetResPackage Package(int dequeId, int index) { return category.GetPackage(category.FindDeque(dequeId), index); }
  // Every name osprel's server list knows: result 0 without a download.
  void ServerKnows(const std::vector<std::string>& names) {
    for (const std::string& name : names) actions.serverNames.insert(name);
  }
  // Runs frames until done() holds; false after 10 s.
  template <typename Done>
  bool FramesUntil(IQ7NetResCore& core, Done done) {
    for (int i = 0; i < 5000; ++i) {
      core.Update();
      if (done()) return true;
      Sleep(2);
    }
    return false;
  }
  bool WaitIdle() {
    for (int i = 0; i < 5000; ++i) {
      if (real->LiveThreadCount() == 0) return true;
      Sleep(2);
    }
    return false;
  }
  std::vector<std::string> Lines() { return log.Lines(); }

  GameRoot root;
  RecordingLog log;
  Q7ResourceCategoryImpl category{&log};
  EventRecord record;
  resdown_test::ScriptedActions actions;
  resdown_test::RecordingHost host;
  ClearedRecord cleared;
  std::unique_ptr<resdown::Q7NetResDown> real;
  std::unique_ptr<JournalingNet> net;
  resdown_test::RecordingCategoryListener categoryListener;
  resdown_test::RecordingNetListener netListener;
  RecordingItemSink itemSink;
  RecordingPackageSink packageSink;
};

}  // namespace netres_test
