/*
 * Holds the process-wide pool of receive events: Take reuses the most recently returned idle event
 * or creates one, Give keeps an event while there is room, and destruction closes the idle events.
 */
#include "recv_event_pool.h"

namespace down {

namespace {

// Constant-initialised: usable by other files' static initialisers too.
RecvEventPool g_recvEvents;

}  // namespace

RecvEventPool::~RecvEventPool() {
  AcquireSRWLockExclusive(&lock_);
  for (int i = 0; i < idleCount_; ++i) WSACloseEvent(idle_[i]);
  idleCount_ = 0;
  closed_ = true;
  ReleaseSRWLockExclusive(&lock_);
}

WSAEVENT RecvEventPool::Take() {
  AcquireSRWLockExclusive(&lock_);
  const WSAEVENT event = idleCount_ > 0 ? idle_[--idleCount_] : WSA_INVALID_EVENT;
  ReleaseSRWLockExclusive(&lock_);
  return event != WSA_INVALID_EVENT ? event : WSACreateEvent();
}

void RecvEventPool::Give(WSAEVENT event) {
  AcquireSRWLockExclusive(&lock_);
  // Once the pool is destroyed, closed_ makes every event given back close at once.
  const bool kept = !closed_ && idleCount_ < kMaxIdle;
  if (kept) idle_[idleCount_++] = event;
  ReleaseSRWLockExclusive(&lock_);
  if (!kept) WSACloseEvent(event);
}

RecvEventPool& RecvEvents() { return g_recvEvents; }

}  // namespace down
