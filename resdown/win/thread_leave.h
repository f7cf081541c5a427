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

// Returns once the thread runs outside [begin, end) or has ended. A thread
// that cannot be looked at is neither inside nor outside: it is looked at
// again until it can be or has ended, however long it lives.
void WaitUntilLeft(ThreadLook& look, uintptr_t begin, uintptr_t end);

// The look at a real thread through its handle, which needs
// THREAD_SUSPEND_RESUME, THREAD_GET_CONTEXT and SYNCHRONIZE access.
class SystemThreadLook final : public ThreadLook {
 public:
  explicit SystemThreadLook(HANDLE thread) : thread_(thread) {}
  bool Ended() override;
  bool Suspend() override;
  bool ReadPlace(uintptr_t* at) override;
  void Resume() override;
  void Pause(bool refused) override;

 private:
  HANDLE thread_;  // owned by the caller
};

}  // namespace resdown
