// A category's request queue: first in, first out, pointers only, with a
// mutex of its own. The queue never creates, deletes or dereferences what it
// holds. Its mutex makes each single operation atomic; a sequence of them is
// atomic only because the request-queue object hands a category to one party
// at a time under its buffer lock. No operation calls out while holding it.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "IQ7NetRes.h"

// A plain (non-recursive) lock object with virtual lock and unlock.
class CMutexLock {
 public:
  CMutexLock() = default;
  virtual ~CMutexLock() = default;
  CMutexLock(const CMutexLock&) = delete;
  CMutexLock& operator=(const CMutexLock&) = delete;
  virtual void Lock() { mutex_.lock(); }
  virtual void Unlock() { mutex_.unlock(); }

 private:
  std::timed_mutex mutex_;  // only its plain lock and unlock are used
};

// Holds a given CMutexLock for its own lifetime; its own mutex is never used.
class CMutexScopedLock : public CMutexLock {
 public:
  explicit CMutexScopedLock(CMutexLock& guarded) : guarded_(&guarded) { guarded_->Lock(); }
  ~CMutexScopedLock() override { guarded_->Unlock(); }
  void Lock() override { guarded_->Lock(); }
  void Unlock() override { guarded_->Unlock(); }

 private:
  CMutexLock* guarded_;
};

template <typename Element, typename Container = std::deque<Element>>
class TDataQueue {
 public:
  TDataQueue() : mutex_(std::make_shared<CMutexLock>()) {}
  virtual ~TDataQueue() {
    CMutexScopedLock hold(*mutex_);
    items_.clear();
  }
  TDataQueue(const TDataQueue&) = delete;
  TDataQueue& operator=(const TDataQueue&) = delete;

  void Push(const Element& element) {
    CMutexScopedLock hold(*mutex_);
    items_.push_back(element);
  }
  // Empty: false and out untouched; else out = the oldest element, removed.
  bool Pop(Element& out) {
    CMutexScopedLock hold(*mutex_);
    if (items_.empty()) return false;
    out = items_.front();
    items_.pop_front();
    return true;
  }
  int Size() {
    CMutexScopedLock hold(*mutex_);
    return static_cast<int>(items_.size());
  }
  // Removes every element; the elements themselves are not freed.
  void Clear() {
    CMutexScopedLock hold(*mutex_);
    items_.clear();
  }

 private:
  std::shared_ptr<CMutexLock> mutex_;  // the queue is its only owner
  Container items_;
};

// The one instance osprel uses; its address is the category's handle.
class CDataQueue final : public TDataQueue<IQ7NetResReqItem*> {};
