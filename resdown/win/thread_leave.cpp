#include "thread_leave.h"

namespace resdown {

namespace {

constexpr DWORD kLeavePollMs = 1;     // between two looks at a thread that runs inside
constexpr DWORD kRefusedPollMs = 10;  // the longest wait for the end of a thread that refused a look

}  // namespace

void WaitUntilLeft(ThreadLook& look, uintptr_t begin, uintptr_t end) {
  for (;;) {
    if (look.Ended()) return;
    bool refused = true;
    if (look.Suspend()) {
      uintptr_t at = 0;
      const bool read = look.ReadPlace(&at);
      look.Resume();
      if (read) {
        if (at < begin || at >= end) return;
        refused = false;
      }
    }
    look.Pause(refused);
  }
}

bool SystemThreadLook::Ended() { return WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0; }

bool SystemThreadLook::Suspend() { return SuspendThread(thread_) != static_cast<DWORD>(-1); }

bool SystemThreadLook::ReadPlace(uintptr_t* at) {
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  if (!GetThreadContext(thread_, &context)) return false;
#if defined(_WIN64)
  *at = static_cast<uintptr_t>(context.Rip);
#else
  *at = static_cast<uintptr_t>(context.Eip);
#endif
  return true;
}

void SystemThreadLook::Resume() { ResumeThread(thread_); }

void SystemThreadLook::Pause(bool refused) {
  if (refused) {
    WaitForSingleObject(thread_, kRefusedPollMs);  // returns at once when the thread ends
  } else {
    Sleep(kLeavePollMs);
  }
}

}  // namespace resdown
