/*
 * Waits for a thread to leave a code range by repeatedly suspending it, reading its instruction
 * pointer and resuming it. WaitUntilLeft works only through ThreadLook, so its loop is the same
 * for a real or a scripted thread. SystemThreadLook holds the loader lock from each successful
 * suspend to its resume. LoaderLock finds ntdll's loader-lock functions by name when it is made.
 */
#include "thread_leave.h"

namespace resdown {

namespace {

constexpr DWORD kLeavePollMs = 1;     // between two looks at a thread that runs inside
constexpr DWORD kRefusedPollMs = 10;  // the longest wait for the end of a thread that refused a look

// LdrLockLoaderLock's flag for a try that does not wait, and its answer when
// the lock was taken.
constexpr ULONG kTryOnly = 2;
constexpr ULONG kAcquired = 1;

}  // namespace

void WaitUntilLeft(ThreadLook& look, uintptr_t begin, uintptr_t end) {
  for (;;) {
    if (look.Ended()) return;
    // Starts as refused; only a suspend and a read that both succeed clear it, and this choice
    // picks the length of the pause.
    bool refused = true;
    if (look.Suspend()) {
      uintptr_t at = 0;
      const bool read = look.ReadPlace(&at);
      // The thread is resumed before the check, so it is never left suspended across the return or
      // the pause.
      look.Resume();
      if (read) {
        // The range is half-open: a place equal to end is outside, and one equal to begin is
        // inside.
        if (at < begin || at >= end) return;
        refused = false;
      }
    }
    look.Pause(refused);
  }
}

LoaderLock::LoaderLock() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return;
  lock_ = reinterpret_cast<LockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
  unlock_ = reinterpret_cast<UnlockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  // Both functions must be found; with only one, lock_ is cleared, so Take and HeldElsewhere act
  // as if neither exists.
  if (lock_ == nullptr || unlock_ == nullptr) lock_ = nullptr;
}

void LoaderLock::Take() {
  if (held_ || lock_ == nullptr) return;
  ULONG disposition = 0;
  // A negative status counts as failure and leaves held_ false, so LetGo then does nothing.
  held_ = lock_(0, &disposition, &cookie_) >= 0;
}

void LoaderLock::LetGo() {
  if (!held_) return;
  unlock_(0, cookie_);
  held_ = false;
}

bool LoaderLock::HeldElsewhere() const {
  if (lock_ == nullptr) return false;
  ULONG disposition = 0;
  ULONG_PTR cookie = 0;
  if (lock_(kTryOnly, &disposition, &cookie) < 0) return false;
  // Any disposition other than taken means the try found the lock busy; only a lock the try
  // actually took is given back at once.
  if (disposition != kAcquired) return true;
  unlock_(0, cookie);
  return false;
}

SystemThreadLook::SystemThreadLook(HANDLE thread) : thread_(thread) {}

SystemThreadLook::~SystemThreadLook() { Resume(); }

bool SystemThreadLook::Ended() { return WaitForSingleObject(thread_, 0) == WAIT_OBJECT_0; }

bool SystemThreadLook::Suspend() {
  loaderLock_.Take();
  // SuspendThread answers (DWORD)-1 on failure; no Resume will follow then, so the lock is let go
  // here.
  suspended_ = SuspendThread(thread_) != static_cast<DWORD>(-1);
  if (!suspended_) loaderLock_.LetGo();
  return suspended_;
}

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

void SystemThreadLook::Resume() {
  if (!suspended_) return;
  ResumeThread(thread_);
  suspended_ = false;
  loaderLock_.LetGo();
}

void SystemThreadLook::Pause(bool refused) {
  if (refused) {
    WaitForSingleObject(thread_, kRefusedPollMs);  // returns at once when the thread ends
  } else {
    Sleep(kLeavePollMs);
  }
}

}  // namespace resdown
