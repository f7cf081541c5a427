// Waiting until a thread has left a module's code: the hand-over of osprel's
// own reference (module_use.cpp) gives the module back only then. The looks
// at the thread go through ThreadLook, so the waiting can be driven by a
// scripted thread in tests.
#pragma once

#include <windows.h>

#include <cstdint>

namespace resdown {

// One thread, looked at from another.
class ThreadLook {
 public:
  virtual ~ThreadLook() = default;
  virtual bool Ended() = 0;
  // False when the system refuses (as for a thread that is ending).
  virtual bool Suspend() = 0;
  // The instruction pointer of the suspended thread; false when refused.
  virtual bool ReadPlace(uintptr_t* at) = 0;
  // After a Suspend that succeeded.
  virtual void Resume() = 0;
  // Between two looks. refused: the last look was refused; the thread may be
  // ending, and an end may cut the wait short.
  virtual void Pause(bool refused) = 0;
};

// The process's loader lock, through ntdll's LdrLockLoaderLock and
// LdrUnlockLoaderLock, looked up once when made (which takes the loader lock
// for a moment: never make one while holding a lock that a library's entry
// may wait for). Where ntdll has no such functions Take and Let go do nothing.
class LoaderLock {
 public:
  LoaderLock();
  ~LoaderLock() { LetGo(); }
  LoaderLock(const LoaderLock&) = delete;
  LoaderLock& operator=(const LoaderLock&) = delete;
  // Waits for the lock (recursive on the thread that holds it).
  void Take();
  // Gives back what Take took; nothing when not held.
  void LetGo();
  // True when another thread holds the lock now (a look that does not wait;
  // it takes no lock of the loader's, as a look-up would).
  bool HeldElsewhere() const;

 private:
  using LockFn = LONG(WINAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
  using UnlockFn = LONG(WINAPI*)(ULONG flags, ULONG_PTR cookie);
  LockFn lock_ = nullptr;
  UnlockFn unlock_ = nullptr;
  bool held_ = false;
  ULONG_PTR cookie_ = 0;
};

// Returns once the thread runs outside [begin, end) or has ended. A thread
// that cannot be looked at is neither inside nor outside: it is looked at
// again until it can be or has ended, however long it lives.
void WaitUntilLeft(ThreadLook& look, uintptr_t begin, uintptr_t end);

// The look at a real thread of this process through its handle, which needs
// THREAD_SUSPEND_RESUME, THREAD_GET_CONTEXT and SYNCHRONIZE access.
// From a Suspend that succeeded to its Resume the looking thread holds the
// loader lock. The process's end (ExitProcess) takes the loader lock before
// it ends the other threads, so the looking thread is never ended while the
// thread it looks at stays suspended by it: a thread that is ending the
// process, suspended by a look that its own end then cut short, would stay
// suspended for good and the process would never end.
// Lock order: the loader lock is taken by the look only; nothing is waited
// for while it is held but the system's own answers about the thread. Made,
// used and ended by a thread that holds no lock of its own: the making and
// Suspend wait for the loader lock, whose holder (a library's entry) may
// wait for such a lock.
class SystemThreadLook final : public ThreadLook {
 public:
  explicit SystemThreadLook(HANDLE thread);
  // A look still suspended at the end is resumed (and the lock let go).
  ~SystemThreadLook() override;
  SystemThreadLook(const SystemThreadLook&) = delete;
  SystemThreadLook& operator=(const SystemThreadLook&) = delete;
  bool Ended() override;
  bool Suspend() override;
  bool ReadPlace(uintptr_t* at) override;
  void Resume() override;
  void Pause(bool refused) override;

 private:
  HANDLE thread_;          // owned by the caller
  bool suspended_ = false;  // between a Suspend that succeeded and its Resume
  LoaderLock loaderLock_;
};

}  // namespace resdown
