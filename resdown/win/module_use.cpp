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

constexpr DWORD kHandedOverPollMs = 1;  // between two looks for an ending thread's last act

SRWLOCK g_useLock = SRWLOCK_INIT;
OwnReferences g_references;  // guarded by g_useLock
HMODULE g_module = nullptr;  // this module, once a call has taken a reference; guarded by g_useLock

// Holds the use lock for its scope. Nothing is done under it that takes the
// loader lock (see module_use.h).
class UseLockHold {
 public:
  UseLockHold() { AcquireSRWLockExclusive(&g_useLock); }
  ~UseLockHold() { ReleaseSRWLockExclusive(&g_useLock); }
  UseLockHold(const UseLockHold&) = delete;
  UseLockHold& operator=(const UseLockHold&) = delete;
};

// One thread that ended a last use, and the references that use handed over,
// on their way to the giver.
struct Ending {
  long references = 0;
  base::OwnedHandle thread;             // that thread, open for its looks
  DWORD threadId = 0;
  std::atomic<bool> handedOver{false};  // set by that thread once only returns are left to it
  Ending* next = nullptr;               // guarded by g_useLock while queued
};

// The one thread that gives references back: while it runs, every later
// last use joins it. Guarded by g_useLock.
struct Giver {
  bool running = false;
  Ending* queued = nullptr;  // not yet taken by the giver
};
Giver g_giver;

// The loaded image of module: [*begin, *end).
void ImageRange(HMODULE module, uintptr_t* begin, uintptr_t* end) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(module) + dos->e_lfanew);
  *begin = reinterpret_cast<uintptr_t>(module);
  *end = *begin + nt->OptionalHeader.SizeOfImage;
}

void WaitUntilHandedOver(const Ending& ending) {
  while (!ending.handedOver.load(std::memory_order_acquire)) Sleep(kHandedOverPollMs);
}

// Waits until every ending of the list has left the module's code (or
// ended) and deletes them; returns the references they handed over. The
// giver's own endings (from calls a library's entry made on its thread) need
// no look: it leaves the module only by its end.
long WaitUntilAllLeft(Ending* list, HMODULE module) {
  uintptr_t begin = 0;
  uintptr_t end = 0;
  ImageRange(module, &begin, &end);
  long references = 0;
  while (list != nullptr) {
    Ending* ending = list;
    list = ending->next;
    WaitUntilHandedOver(*ending);
    if (ending->threadId != GetCurrentThreadId()) {
      SystemThreadLook look(ending->thread.get());
      WaitUntilLeft(look, begin, end);
    }
    references += ending->references;
    delete ending;
  }
  return references;
}

// Thread of the hand-over: takes the queued endings again and again until
// none is left, gives their references back once their threads have left
// the module's code, and ends without returning into the module: it keeps
// one reference for itself until its end and gives that back with
// FreeLibraryAndExitThread. Between the looks it holds no lock; the use lock
// only to take the queue.
DWORD WINAPI GiveBackWhenLeft(void*) {
  HMODULE module = nullptr;
  long kept = 0;  // 1 once the giver holds a reference of its own
  for (;;) {
    Ending* taken = nullptr;
    {
      const UseLockHold hold;
      module = g_module;
      taken = g_giver.queued;
      g_giver.queued = nullptr;
      if (taken == nullptr) g_giver.running = false;
    }
    if (taken == nullptr) break;
    long references = WaitUntilAllLeft(taken, module);
    if (kept == 0 && references > 0) {
      kept = 1;
      --references;
    }
    for (long i = 0; i < references; ++i) FreeLibrary(module);
  }
  // The first ending taken held at least one reference (an ending is queued
  // only with one), so the giver holds its own here.
  FreeLibraryAndExitThread(module, 0);
}

// Puts ending into the queue; true when this thread must start the giver.
bool Queue(Ending* ending) {
  const UseLockHold hold;
  ending->next = g_giver.queued;
  g_giver.queued = ending;
  if (g_giver.running) return false;
  g_giver.running = true;
  return true;
}

// The giver could not start: every queued reference stays the module's own,
// to go with the next hand-over. own is this thread's ending; the other
// endings are deleted once their threads have left them, and only then are
// their references counted again (a hand-over of them could otherwise begin
// while this thread still runs here).
void TakeBackQueue(Ending* own) {
  Ending* queued = nullptr;
  {
    const UseLockHold hold;
    queued = g_giver.queued;
    g_giver.queued = nullptr;
    g_giver.running = false;
  }
  long references = 0;
  while (queued != nullptr) {
    Ending* ending = queued;
    queued = ending->next;
    if (ending != own) WaitUntilHandedOver(*ending);
    references += ending->references;
    delete ending;
  }
  const UseLockHold hold;
  g_references.NotHandedOver(references);
}

// An ending of this thread with references, or null (no memory, or this
// thread could not be opened for its looks).
Ending* MakeEnding(long references) {
  Ending* ending = new (std::nothrow) Ending;
  if (ending == nullptr) return nullptr;
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self,
                       THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION | SYNCHRONIZE, FALSE,
                       0)) {
    delete ending;
    return nullptr;
  }
  ending->thread.Reset(self);
  ending->threadId = GetCurrentThreadId();
  ending->references = references;
  return ending;
}

}  // namespace

ModuleUse::ModuleUse() {
  bool take = false;
  {
    const UseLockHold hold;
    take = g_references.Begin();
  }
  if (!take) return;
  // Outside the use lock: the look-up takes the loader lock.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&g_useLock), &module)) {
    return;
  }
  const UseLockHold hold;
  g_module = module;
  g_references.Took();
}

ModuleUse::~ModuleUse() {
  long references = 0;
  {
    const UseLockHold hold;
    references = g_references.End();
  }
  if (references == 0) return;  // another call goes on

  Ending* ending = MakeEnding(references);
  if (ending == nullptr) {
    const UseLockHold hold;
    g_references.NotHandedOver(references);
    return;
  }
  if (Queue(ending)) {
    const base::OwnedHandle giver(CreateThread(nullptr, 0, GiveBackWhenLeft, nullptr, 0, nullptr));
    if (!giver.valid()) {
      TakeBackQueue(ending);
      return;
    }
  }
  // The last act: from here the giver may free the module; this thread only
  // returns out of it.
  ending->handedOver.store(true, std::memory_order_release);
}

}  // namespace resdown
