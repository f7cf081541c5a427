// The real end of a thread that a test double runs on. A thread that says it
// is done (sets an event, counts a step) still runs its last steps after
// that, and a window that waits for its worker to return takes no new start
// before then: a test that starts again waits for this end, not for the word.
#pragma once

#include <windows.h>

#include <atomic>

namespace testsupport {

class ThreadEndWatch {
 public:
  ThreadEndWatch() = default;
  ~ThreadEndWatch() { Forget(); }
  ThreadEndWatch(const ThreadEndWatch&) = delete;
  ThreadEndWatch& operator=(const ThreadEndWatch&) = delete;

  // Called on the watched thread: keeps a copy of its handle in place of the
  // last one kept.
  void Mark() {
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, SYNCHRONIZE, FALSE,
                         0)) {
      self = nullptr;
    }
    if (HANDLE previous = thread_.exchange(self)) CloseHandle(previous);
  }
  // True once the last marked thread has ended; false while none was marked.
  bool Ended() const {
    const HANDLE thread = thread_.load();
    return thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  }
  // Lets the kept handle go (between two tests).
  void Forget() {
    if (HANDLE thread = thread_.exchange(nullptr)) CloseHandle(thread);
  }

 private:
  std::atomic<HANDLE> thread_{nullptr};
};

}  // namespace testsupport
