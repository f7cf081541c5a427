// The events of overlapped receives, reused from one receive to the next on
// any thread. Not one per thread: a thread-local object of a thread that
// outlives the library it was made by (a host's thread calling into a DLL
// that is then freed) would never be destroyed, nor its event closed.
#pragma once

#include <winsock2.h>

namespace down {

// Hands out a manual-reset event for one receive at a time; the event may
// still be set by an earlier use.
class RecvEventPool {
 public:
  constexpr RecvEventPool() = default;
  // Closes the idle events (at the unload of a library, at a program's end);
  // an event given back later is closed then.
  ~RecvEventPool();
  RecvEventPool(const RecvEventPool&) = delete;
  RecvEventPool& operator=(const RecvEventPool&) = delete;

  // WSA_INVALID_EVENT when none can be made.
  WSAEVENT Take();
  void Give(WSAEVENT event);

 private:
  static constexpr int kMaxIdle = 16;  // more are closed when given back

  SRWLOCK lock_ = SRWLOCK_INIT;
  WSAEVENT idle_[kMaxIdle] = {};  // guarded by lock_
  int idleCount_ = 0;             // guarded by lock_
  bool closed_ = false;           // guarded by lock_
};

// The receive event of the process (or library).
RecvEventPool& RecvEvents();

// One event of the pool, for the length of one receive.
class PooledRecvEvent {
 public:
  PooledRecvEvent() : event_(RecvEvents().Take()) {}
  ~PooledRecvEvent() {
    if (event_ != WSA_INVALID_EVENT) RecvEvents().Give(event_);
  }
  PooledRecvEvent(const PooledRecvEvent&) = delete;
  PooledRecvEvent& operator=(const PooledRecvEvent&) = delete;
  WSAEVENT get() const { return event_; }

 private:
  WSAEVENT event_;
};

}  // namespace down
