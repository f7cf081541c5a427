// What the thread runtime linked into this library (mingw's winpthreads,
// there for std::thread and the C++ runtime's locks and thread-local data)
// takes from the process and never gives back: it was written for a program,
// not for a library that is loaded and freed again and again. The library's
// import pointers of the system calls concerned lead through recorders, and
// the library's entry point gives back what is still held once the runtime
// has ended at an unload by FreeLibrary.
#pragma once

namespace runtime_records {

// Looks up the system functions the recorders call (handle_records.cpp);
// called at the library's load, under the loader lock.
void ResolveSystemCalls();

// Frees the thread-local storage slots the runtime took (tls_slots.cpp).
void FreeRecordedSlots();

// Closes the handles the library opened and did not close (handle_records.cpp):
// the runtime's per-thread records of threads that called in (an event and a
// copy of the thread's handle each), the events of its locks that once had to
// wait, the semaphores of its own static locks.
void CloseRecordedHandles();

}  // namespace runtime_records
