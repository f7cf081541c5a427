// A request-queue object for data-set tests on the real network resource
// control: it keeps every item the core pushes until the test hands them all
// back at once, so that one pop phase returns several items. Categories are
// accepted whatever their server. Game thread only: the core calls it there,
// and so does the test.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "IQ7NetRes.h"

namespace dataset_testing {

class HoldingRequestQueue final : public IQ7NetResDown {
 public:
  // Items pushed and not yet handed back.
  size_t HeldCount() const {
    size_t count = 0;
    for (const auto& category : categories_) count += category->held.size();
    return count;
  }
  // Every held item gets result and comes back through the next pop phase,
  // category by category in push order.
  void HandBackAll(int result) {
    for (const auto& category : categories_) {
      for (IQ7NetResReqItem* item : category->held) {
        item->SetResult(result);
        category->finished.push_back(item);
      }
      category->held.clear();
    }
  }

  bool Init(const char*, IQ7NetResListener*) override { return true; }
  void Uninit() override {}
  bool StopAll(int) override { return true; }
  bool RunDownloadsNow(int) override { return true; }
  CDataQueue* AddCategory(const char*, int, IQ7NetResCategoryListener*) override {
    categories_.push_back(std::make_unique<Category>());
    return reinterpret_cast<CDataQueue*>(categories_.back().get());
  }
  void PrioritizeCategory(CDataQueue*) override {}
  // What the category held never comes back (the core deletes it).
  void ClearCategory(CDataQueue* handle) override {
    if (Category* category = Find(handle)) {
      category->held.clear();
      category->finished.clear();
    }
  }
  bool LockPushBuffer() override { return true; }
  void UnLockPushBuffer() override {}
  void PushReq(CDataQueue* handle, IQ7NetResReqItem* item) override {
    if (Category* category = Find(handle)) category->held.push_back(item);
  }
  // False when nothing is finished, as osprel answers.
  bool LockPopBuffer() override {
    for (const auto& category : categories_) {
      if (!category->finished.empty()) return true;
    }
    return false;
  }
  void UnLockPopBuffer() override {}
  IQ7NetResReqItem* PopReq(CDataQueue* handle) override {
    Category* category = Find(handle);
    if (!category || category->finished.empty()) return nullptr;
    IQ7NetResReqItem* item = category->finished.front();
    category->finished.pop_front();
    return item;
  }
  void ReleaseAll() override {}

 private:
  struct Category {
    std::vector<IQ7NetResReqItem*> held;
    std::deque<IQ7NetResReqItem*> finished;
  };
  Category* Find(CDataQueue* handle) {
    for (const auto& category : categories_) {
      if (reinterpret_cast<CDataQueue*>(category.get()) == handle) return category.get();
    }
    return nullptr;
  }

  std::vector<std::unique_ptr<Category>> categories_;
};

}  // namespace dataset_testing
