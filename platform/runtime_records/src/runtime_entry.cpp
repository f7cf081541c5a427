// The entry point of a library whose thread runtime's leftovers are given
// back at each unload (runtime_records.h).
#include <windows.h>

#include "runtime_records.h"

extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);

// The library's entry point (set at link time): the C runtime's (the
// recorders' system calls looked up first, at the load), and on an
// unload by FreeLibrary (reserved null; not the process's end) the recorded
// slots are freed and the recorded handles closed once the runtime has run
// its static destructors. No thread of the library runs its code then (each
// library linking this ends or waits for its threads before it can be
// unloaded): what is still open is the runtime's leftovers, among them its
// records of host threads that called in and live on.
extern "C" BOOL WINAPI RuntimeRecordsEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) runtime_records::ResolveSystemCalls();
  const BOOL result = DllMainCRTStartup(module, reason, reserved);
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    runtime_records::FreeRecordedSlots();
    runtime_records::CloseRecordedHandles();
  }
  return result;
}
