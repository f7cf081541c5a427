// What a process holds, read the way that works under wine too (its handle
// count reads 0 there): the value the next handle gets, the threads it runs
// and the first free thread-local storage slot. Tests compare them before
// and after a library was loaded and freed.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/handles.h"

namespace testcounts {

// The first thread-local storage slot free in this process (taken and given
// back at once).
inline DWORD FirstFreeTlsSlot() {
  const DWORD slot = TlsAlloc();
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  return slot;
}

// The value the next handle the process opens gets: the lowest free one, so
// a value higher than before means handles left open since.
inline uintptr_t FreshHandleValue() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event) CloseHandle(event);
  return reinterpret_cast<uintptr_t>(event);
}

// The threads the process runs now.
inline int ProcessThreads() {
  base::OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.valid()) return -1;
  int count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  return count;
}

// Libraries the test keeps loaded itself for its length, as a host keeps the
// system's libraries: what the system keeps of their own loads and frees then
// does not count against a library loaded and freed on top of them.
class HeldLibraries {
 public:
  explicit HeldLibraries(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      if (HMODULE module = LoadLibraryA(name)) held_.push_back(module);
    }
  }
  ~HeldLibraries() {
    for (HMODULE module : held_) FreeLibrary(module);
  }
  HeldLibraries(const HeldLibraries&) = delete;
  HeldLibraries& operator=(const HeldLibraries&) = delete;

 private:
  std::vector<HMODULE> held_;
};

}  // namespace testcounts
