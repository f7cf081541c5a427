#include "module_use.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "base/handles.h"
#include "own_references.h"
#include "thread_leave.h"

namespace resdown {

namespace {

constexpr DWORD kHandedOverPollMs = 1;  // between two looks for the ending thread's last act

SRWLOCK g_useLock = SRWLOCK_INIT;
OwnReferences g_references;  // guarded by g_useLock
HMODULE g_module = nullptr;  // this module, once a call has taken a reference; guarded by g_useLock

// The references of the uses that just ended, on their way back.
struct Handover {
  HMODULE module = nullptr;
  long references = 0;
  base::OwnedHandle endingThread;       // the thread that ended the last use
  std::atomic<bool> handedOver{false};  // set by that thread once only returns are left to it
};

// The loaded image of module: [*begin, *end).
void ImageRange(HMODULE module, uintptr_t* begin, uintptr_t* end) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(module) + dos->e_lfanew);
  *begin = reinterpret_cast<uintptr_t>(module);
  *end = *begin + nt->OptionalHeader.SizeOfImage;
}

// Thread of the hand-over: waits until the ending thread has left the
// module's code (or ended), then gives the references back and ends without
// returning into the module: all but one by FreeLibrary, which cannot unload
// the module while this thread holds the last, and the last by
// FreeLibraryAndExitThread.
DWORD WINAPI GiveBackWhenLeft(void* parameter) {
  Handover* handover = static_cast<Handover*>(parameter);
  while (!handover->handedOver.load(std::memory_order_acquire)) Sleep(kHandedOverPollMs);
  uintptr_t begin = 0;
  uintptr_t end = 0;
  ImageRange(handover->module, &begin, &end);
  {
    SystemThreadLook look(handover->endingThread.get());
    WaitUntilLeft(look, begin, end);
  }
  const HMODULE module = handover->module;
  const long references = handover->references;
  delete handover;
  for (long i = 1; i < references; ++i) FreeLibrary(module);
  FreeLibraryAndExitThread(module, 0);
}

}  // namespace

ModuleUse::ModuleUse() {
  AcquireSRWLockExclusive(&g_useLock);
  if (g_references.Begin()) {
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_useLock), &module)) {
      g_module = module;
      g_references.Took();
    }
  }
  ReleaseSRWLockExclusive(&g_useLock);
}

ModuleUse::~ModuleUse() {
  Handover* handover = nullptr;
  AcquireSRWLockExclusive(&g_useLock);
  const long references = g_references.End();
  if (references > 0) {
    handover = new (std::nothrow) Handover;
    if (handover != nullptr) {
      handover->module = g_module;
      handover->references = references;
    } else {
      g_references.NotHandedOver(references);
    }
  }
  ReleaseSRWLockExclusive(&g_useLock);
  if (handover == nullptr) return;  // another call goes on, or the references stay (no memory)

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
    AcquireSRWLockExclusive(&g_useLock);
    g_references.NotHandedOver(handover->references);
    ReleaseSRWLockExclusive(&g_useLock);
    delete handover;
    return;
  }
  // The last act: from here the giver may free the module; this thread only
  // returns out of it.
  handover->handedOver.store(true, std::memory_order_release);
}

}  // namespace resdown
