// Records every handle this library's code opens (events, semaphores, copies
// of handles) and forgets it when the library closes it, so that the entry
// point can close what is left at an unload (runtime_records.h). The calls
// reach the system through the import pointers defined here, as TlsAlloc's in
// tls_slots.cpp. The record itself uses no lock of the runtime: a slim
// reader/writer lock made statically (no handle).
#include <windows.h>

#include <atomic>

#include "runtime_records.h"

namespace {

// The handles open at one time: a few per thread that called in and per lock
// that had to wait. One not recorded when full simply stays open.
constexpr LONG kMaxRecordedHandles = 4096;

SRWLOCK g_lock = SRWLOCK_INIT;
HANDLE g_handles[kMaxRecordedHandles];  // guarded by g_lock
LONG g_handleCount = 0;                 // guarded by g_lock

void Record(HANDLE handle) {
  if (!handle || handle == INVALID_HANDLE_VALUE) return;
  AcquireSRWLockExclusive(&g_lock);
  if (g_handleCount < kMaxRecordedHandles) g_handles[g_handleCount++] = handle;
  ReleaseSRWLockExclusive(&g_lock);
}

void Forget(HANDLE handle) {
  AcquireSRWLockExclusive(&g_lock);
  for (LONG i = g_handleCount - 1; i >= 0; --i) {
    if (g_handles[i] == handle) {
      g_handles[i] = g_handles[--g_handleCount];
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
}

// kernel32's own functions of these names (their imports are not linked in:
// the pointers below take their places), looked up once: at the library's
// load (ResolveSystemCalls, before the runtime starts) or, for a call that
// comes earlier (the runtime's thread-local storage callbacks run first,
// under the loader lock too), at that call. A look-up takes the loader lock:
// made later, on any thread, it could wait for a thread that holds the loader
// lock (in a library's entry) and waits for a lock this thread holds. Not a
// function-local static: its guard would take the runtime's lock, which may
// create an event, which comes back here.
enum SystemCall { kCreateEventA, kCreateEventW, kCreateSemaphoreA, kCreateSemaphoreW, kDuplicateHandle, kCloseHandle,
                  kSystemCallCount };
const char* const kSystemCallNames[kSystemCallCount] = {"CreateEventA",     "CreateEventW",    "CreateSemaphoreA",
                                                       "CreateSemaphoreW", "DuplicateHandle", "CloseHandle"};
std::atomic<void*> g_systemCalls[kSystemCallCount];

void* Lookup(SystemCall call) {
  void* function = g_systemCalls[call].load(std::memory_order_acquire);
  if (function == nullptr) {
    function = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), kSystemCallNames[call]));
    g_systemCalls[call].store(function, std::memory_order_release);
  }
  return function;
}

template <typename Function>
Function System(SystemCall call) {
  return reinterpret_cast<Function>(Lookup(call));
}

using CreateEventAFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCSTR);
using CreateEventWFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, BOOL, BOOL, LPCWSTR);
using CreateSemaphoreAFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCSTR);
using CreateSemaphoreWFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LONG, LONG, LPCWSTR);
using DuplicateHandleFunction = BOOL(WINAPI*)(HANDLE, HANDLE, HANDLE, LPHANDLE, DWORD, BOOL, DWORD);
using CloseHandleFunction = BOOL(WINAPI*)(HANDLE);

HANDLE WINAPI RecordingCreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL set, LPCSTR name) {
  const auto system = System<CreateEventAFunction>(kCreateEventA);
  const HANDLE handle = system ? system(security, manual, set, name) : nullptr;
  Record(handle);
  return handle;
}

HANDLE WINAPI RecordingCreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manual, BOOL set, LPCWSTR name) {
  const auto system = System<CreateEventWFunction>(kCreateEventW);
  const HANDLE handle = system ? system(security, manual, set, name) : nullptr;
  Record(handle);
  return handle;
}

HANDLE WINAPI RecordingCreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCSTR name) {
  const auto system = System<CreateSemaphoreAFunction>(kCreateSemaphoreA);
  const HANDLE handle = system ? system(security, initial, maximum, name) : nullptr;
  Record(handle);
  return handle;
}

HANDLE WINAPI RecordingCreateSemaphoreW(LPSECURITY_ATTRIBUTES security, LONG initial, LONG maximum, LPCWSTR name) {
  const auto system = System<CreateSemaphoreWFunction>(kCreateSemaphoreW);
  const HANDLE handle = system ? system(security, initial, maximum, name) : nullptr;
  Record(handle);
  return handle;
}

bool IsOwnProcess(HANDLE process) {
  return process == GetCurrentProcess() || GetProcessId(process) == GetCurrentProcessId();
}

BOOL WINAPI RecordingDuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                                     DWORD access, BOOL inherit, DWORD options) {
  const auto system = System<DuplicateHandleFunction>(kDuplicateHandle);
  if (!system) return FALSE;
  const BOOL done = system(sourceProcess, source, targetProcess, target, access, inherit, options);
  // The source is closed even when the copy fails.
  if ((options & DUPLICATE_CLOSE_SOURCE) && IsOwnProcess(sourceProcess)) Forget(source);
  if (done && target && IsOwnProcess(targetProcess)) Record(*target);
  return done;
}

BOOL WINAPI RecordingCloseHandle(HANDLE handle) {
  const auto system = System<CloseHandleFunction>(kCloseHandle);
  // Forgotten first: once closed, the value may be handed out again at once.
  Forget(handle);
  return system ? system(handle) : FALSE;
}

}  // namespace

// The import pointers the library's dllimport calls go through (the names the
// import library gives kernel32's functions).
#ifdef _WIN64
#define RUNTIME_IMPORT(name, bytes) "__imp_" #name
#else
#define RUNTIME_IMPORT(name, bytes) "__imp__" #name "@" #bytes
#endif
extern "C" {
extern CreateEventAFunction const kRecordingCreateEventA __asm__(RUNTIME_IMPORT(CreateEventA, 16));
CreateEventAFunction const kRecordingCreateEventA = RecordingCreateEventA;
extern CreateEventWFunction const kRecordingCreateEventW __asm__(RUNTIME_IMPORT(CreateEventW, 16));
CreateEventWFunction const kRecordingCreateEventW = RecordingCreateEventW;
extern CreateSemaphoreAFunction const kRecordingCreateSemaphoreA __asm__(RUNTIME_IMPORT(CreateSemaphoreA, 16));
CreateSemaphoreAFunction const kRecordingCreateSemaphoreA = RecordingCreateSemaphoreA;
extern CreateSemaphoreWFunction const kRecordingCreateSemaphoreW __asm__(RUNTIME_IMPORT(CreateSemaphoreW, 16));
CreateSemaphoreWFunction const kRecordingCreateSemaphoreW = RecordingCreateSemaphoreW;
extern DuplicateHandleFunction const kRecordingDuplicateHandle __asm__(RUNTIME_IMPORT(DuplicateHandle, 28));
DuplicateHandleFunction const kRecordingDuplicateHandle = RecordingDuplicateHandle;
extern CloseHandleFunction const kRecordingCloseHandle __asm__(RUNTIME_IMPORT(CloseHandle, 4));
CloseHandleFunction const kRecordingCloseHandle = RecordingCloseHandle;
}

namespace runtime_records {

void ResolveSystemCalls() {
  for (int call = 0; call < kSystemCallCount; ++call) Lookup(static_cast<SystemCall>(call));
}

void CloseRecordedHandles() {
  const auto system = System<CloseHandleFunction>(kCloseHandle);
  AcquireSRWLockExclusive(&g_lock);
  for (LONG i = 0; i < g_handleCount; ++i) {
    if (system) system(g_handles[i]);
  }
  g_handleCount = 0;
  ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace runtime_records
