// The thread runtime linked into this library (mingw's winpthreads, there for
// std::thread) takes a thread-local storage slot with TlsAlloc on first use
// and never gives it back. Every load and unload of the library would then
// cost the process one of its ~1,088 slots for good, and the runtime aborts
// the process once none is left. Its calls reach TlsAlloc through the import
// pointer defined here, which records the slots; the library's entry point
// frees them when the library is unloaded, after the runtime's own end.
#include <windows.h>

#include "runtime_records.h"

namespace {

constexpr LONG kMaxRecordedSlots = 8;  // the runtime takes one

DWORD g_slots[kMaxRecordedSlots];
LONG g_slotCount = 0;

using TlsAllocFunction = DWORD(WINAPI*)();

DWORD WINAPI RecordingTlsAlloc() {
  // kernel32's own import of the name is not linked in: this file's pointer
  // takes its place.
  const auto system = reinterpret_cast<TlsAllocFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "TlsAlloc")));
  if (!system) return TLS_OUT_OF_INDEXES;
  const DWORD slot = system();
  if (slot == TLS_OUT_OF_INDEXES) return slot;
  const LONG at = InterlockedIncrement(&g_slotCount) - 1;
  if (at < kMaxRecordedSlots) {
    g_slots[at] = slot;
  } else {
    InterlockedDecrement(&g_slotCount);  // not recorded: it stays taken
  }
  return slot;
}

}  // namespace

// Runs when nothing of the library runs any more.
void runtime_records::FreeRecordedSlots() {
  const LONG count = g_slotCount < kMaxRecordedSlots ? g_slotCount : kMaxRecordedSlots;
  for (LONG i = 0; i < count; ++i) TlsFree(g_slots[i]);
  g_slotCount = 0;
}

// The import pointer the runtime's dllimport calls go through (the name the
// import library gives kernel32's TlsAlloc).
#ifdef _WIN64
#define RUNTIME_TLS_ALLOC_IMPORT "__imp_TlsAlloc"
#else
#define RUNTIME_TLS_ALLOC_IMPORT "__imp__TlsAlloc@0"
#endif
extern "C" {
extern TlsAllocFunction const kRecordingTlsAllocImport __asm__(RUNTIME_TLS_ALLOC_IMPORT);
TlsAllocFunction const kRecordingTlsAllocImport = RecordingTlsAlloc;
}
