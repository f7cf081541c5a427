#include "module_use.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "base/handles.h"

namespace resdown {

namespace {

constexpr DWORD kLeavePollMs = 1;  // between two looks at where the ending thread runs

SRWLOCK g_useLock = SRWLOCK_INIT;
long g_uses = 0;           // export calls under way; guarded by g_useLock
HMODULE g_held = nullptr;  // the module's own reference while g_uses > 0 (or kept); guarded by g_useLock

// The reference of the uses that just ended, on its way back.
struct Handover {
  HMODULE module = nullptr;
  base::OwnedHandle endingThread;        // the thread that ended the last use
  std::atomic<bool> handedOver{false};   // set by that thread once only returns are left to it
};

enum class Place { kInside, kOutside, kUnknown };

// Where thread runs: inside the image [begin, end), outside it (an ended
// thread too), or unknown (it could not be looked at).
Place WhereRuns(HANDLE thread, uintptr_t begin, uintptr_t end) {
  if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) return Place::kOutside;
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
    return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0 ? Place::kOutside : Place::kUnknown;
  }
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  const BOOL read = GetThreadContext(thread, &context);
  ResumeThread(thread);
  if (!read) return Place::kUnknown;
#if defined(_WIN64)
  const uintptr_t at = static_cast<uintptr_t>(context.Rip);
#else
  const uintptr_t at = static_cast<uintptr_t>(context.Eip);
#endif
  return at >= begin && at < end ? Place::kInside : Place::kOutside;
}

// The loaded image of module: [*begin, *end).
void ImageRange(HMODULE module, uintptr_t* begin, uintptr_t* end) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(module) + dos->e_lfanew);
  *begin = reinterpret_cast<uintptr_t>(module);
  *end = *begin + nt->OptionalHeader.SizeOfImage;
}

// Puts a reference that could not be handed over back as the module's own.
// A reference held already makes this one not the last: it goes at once.
void KeepReference(HMODULE module) {
  AcquireSRWLockExclusive(&g_useLock);
  const bool keep = g_held == nullptr;
  if (keep) g_held = module;
  ReleaseSRWLockExclusive(&g_useLock);
  if (!keep) FreeLibrary(module);
}

// Thread of the hand-over: waits until the ending thread has left the
// module's code, then gives the reference back and ends without returning
// into the module. When the ending thread cannot be looked at, the
// reference is kept: the module stays loaded rather than vanish under it.
DWORD WINAPI GiveBackWhenLeft(void* parameter) {
  Handover* handover = static_cast<Handover*>(parameter);
  while (!handover->handedOver.load(std::memory_order_acquire)) Sleep(kLeavePollMs);
  uintptr_t begin = 0;
  uintptr_t end = 0;
  ImageRange(handover->module, &begin, &end);
  Place place = WhereRuns(handover->endingThread.get(), begin, end);
  while (place == Place::kInside) {
    Sleep(kLeavePollMs);
    place = WhereRuns(handover->endingThread.get(), begin, end);
  }
  const HMODULE module = handover->module;
  delete handover;
  if (place == Place::kUnknown) {
    KeepReference(module);
    return 0;
  }
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

ModuleUse::ModuleUse() {
  AcquireSRWLockExclusive(&g_useLock);
  if (g_uses++ == 0 && g_held == nullptr) {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_useLock), &module)) {
      g_held = module;
    }
  }
  ReleaseSRWLockExclusive(&g_useLock);
}

ModuleUse::~ModuleUse() {
  Handover* handover = nullptr;
  AcquireSRWLockExclusive(&g_useLock);
  if (--g_uses == 0 && g_held != nullptr) {
    handover = new (std::nothrow) Handover;
    if (handover != nullptr) {
      handover->module = g_held;
      g_held = nullptr;
    }
  }
  ReleaseSRWLockExclusive(&g_useLock);
  if (handover == nullptr) return;  // another call goes on, or the reference stays (no memory)

  HANDLE self = nullptr;
  const BOOL duplicated =
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                      THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE, 0);
  handover->endingThread.Reset(duplicated ? self : nullptr);
  bool started = false;
  if (handover->endingThread.valid()) {
    const base::OwnedHandle giver(CreateThread(nullptr, 0, GiveBackWhenLeft, handover, 0, nullptr));
    started = giver.valid();
  }
  if (!started) {
    const HMODULE module = handover->module;
    delete handover;
    KeepReference(module);
    return;
  }
  // The last act: from here the giver may free the module; this thread only
  // returns out of it.
  handover->handedOver.store(true, std::memory_order_release);
}

}  // namespace resdown
