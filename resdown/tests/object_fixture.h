// A request-queue object on the fake client's host and scripted seam.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_client.h"
#include "request_queue.h"

namespace resdown_test {

constexpr char kRoot[] = "C:\\root";

class ObjectFixture : public ::testing::Test {
 protected:
  ObjectFixture() : actions(record), categoryListener(record), netListener(record) {}
  ~ObjectFixture() override {
    if (net) net->Uninit();
  }

  // Creates the object with the configuration type and runs Init.
  void Start(const char* type = "1") {
    const std::string ini = std::string(kRoot) + "\\ini\\AutoCheckQ7.ini|";
    host.config[ini + "CheckDatUrl"] = "http://check";
    host.config[ini + "CdnDownDatUrl"] = "http://cdn";
    host.config[ini + "DownDatUrl"] = "http://down";
    host.config[ini + "type"] = type;
    resdown::ObjectOptions options;
    options.categoryPauseMs = 1;
    net = std::make_unique<resdown::Q7NetResDown>(host, actions, options);
    ASSERT_TRUE(net->Init(kRoot, &netListener));
  }
  CDataQueue* Add(const std::string& label) {
    CDataQueue* q = net->AddCategory(label.c_str(), 5, &categoryListener);
    record.NameQueue(q, label);
    return q;
  }
  RecordingItem* Item(const std::string& name) {
    items.push_back(std::make_unique<RecordingItem>(record, name));
    return items.back().get();
  }
  // One push phase as the game runs it.
  void Push(CDataQueue* q, const std::vector<RecordingItem*>& pushed) {
    ASSERT_TRUE(net->LockPushBuffer());
    for (RecordingItem* item : pushed) net->PushReq(q, item);
    net->UnLockPushBuffer();
  }
  // Waits until every thread the object started has ended.
  bool WaitIdle() {
    for (int i = 0; i < 2000; ++i) {
      if (net->LiveThreadCount() == 0) return true;
      Sleep(5);
    }
    return false;
  }
  // One pop phase for q: the names handed back, in order.
  std::vector<std::string> PopAll(CDataQueue* q) {
    std::vector<std::string> names;
    if (!net->LockPopBuffer()) return names;
    while (IQ7NetResReqItem* item = net->PopReq(q)) names.push_back(item->GetName());
    net->UnLockPopBuffer();
    return names;
  }
  // Events from the first one equal to `from` on (all when from is empty).
  std::vector<std::string> EventsFrom(const std::string& from) {
    std::vector<std::string> all = record.Events();
    auto at = from.empty() ? all.begin() : std::find(all.begin(), all.end(), from);
    return std::vector<std::string>(at, all.end());
  }

  EventRecord record;
  ScriptedActions actions;
  RecordingHost host;
  RecordingCategoryListener categoryListener;
  RecordingNetListener netListener;
  std::unique_ptr<resdown::Q7NetResDown> net;
  std::vector<std::unique_ptr<RecordingItem>> items;
};

}  // namespace resdown_test
