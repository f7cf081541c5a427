// Small owners of Win32 handles and holds of critical sections, so that every
// path out of a function closes and leaves what it opened and entered.
#pragma once

#include <windows.h>

#include <atomic>

namespace base {

// An owned kernel handle (file, event, thread, process); closes on
// destruction. Null and INVALID_HANDLE_VALUE both mean "none", since
// CreateFile and CreateEvent report failure differently.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(OwnedHandle&& other) noexcept : h_(other.Release()) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE Release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void Reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }
  // Closes now and reports whether the close succeeded (a written file's
  // close can fail: the last data may not reach the disk).
  bool Close() {
    const bool ok = !valid() || CloseHandle(h_) != 0;
    h_ = nullptr;
    return ok;
  }

 private:
  HANDLE h_ = nullptr;
};

// A manual-reset event, not set; get() is null when it could not be created.
class ScopedEvent : public OwnedHandle {
 public:
  ScopedEvent() : OwnedHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
};

// Closes a FindFirstFile handle.
class ScopedFind {
 public:
  explicit ScopedFind(HANDLE h) : h_(h) {}
  ~ScopedFind() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  ScopedFind(const ScopedFind&) = delete;
  ScopedFind& operator=(const ScopedFind&) = delete;
  HANDLE get() const { return h_; }
  bool Found() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// Owns a critical section for its lifetime (CritSecHold takes get()).
class CritSec {
 public:
  CritSec() { InitializeCriticalSection(&cs_); }
  ~CritSec() { DeleteCriticalSection(&cs_); }
  CritSec(const CritSec&) = delete;
  CritSec& operator=(const CritSec&) = delete;
  CRITICAL_SECTION* get() { return &cs_; }

 private:
  CRITICAL_SECTION cs_;
};

// Holds a critical section for the scope (nothing when null).
class CritSecHold {
 public:
  explicit CritSecHold(CRITICAL_SECTION* cs) : cs_(cs) {
    if (cs_) EnterCriticalSection(cs_);
  }
  ~CritSecHold() {
    if (cs_) LeaveCriticalSection(cs_);
  }
  CritSecHold(const CritSecHold&) = delete;
  CritSecHold& operator=(const CritSecHold&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

// A reader/writer lock that lets a writer in before every reader that comes
// after the writer asked: the readers holding it at that moment finish, later
// ones wait behind the writer. A plain slim lock has no such order, so a
// writer polling it against readers that take it back to back wins only by
// luck. Readers block (WriterFirstRead); a writer only tries
// (WriterFirstWrite), so the thread that writes keeps its other work going
// while the readers of its ask finish. It needs no clean-up.
class WriterFirstLock {
 public:
  WriterFirstLock() = default;
  WriterFirstLock(const WriterFirstLock&) = delete;
  WriterFirstLock& operator=(const WriterFirstLock&) = delete;

 private:
  friend class WriterFirstRead;
  friend class WriterFirstWrite;
  SRWLOCK lock_ = SRWLOCK_INIT;
  // Held exclusively by the writer that asked, from its ask to its release
  // (one writer asks at a time). A reader that sees writerAsking_ passes
  // through it before it takes lock_, so it waits for that writer; a reader
  // that does not see it yet was there before the ask.
  SRWLOCK gate_ = SRWLOCK_INIT;
  std::atomic<bool> writerAsking_{false};
};

// Holds a WriterFirstLock shared for the scope, after any writer that asked
// before. Precondition: the thread holds nothing the asking writer needs to
// get on to its release.
class WriterFirstRead {
 public:
  explicit WriterFirstRead(WriterFirstLock& lock) : lock_(lock) {
    if (lock_.writerAsking_.load(std::memory_order_acquire)) {
      AcquireSRWLockShared(&lock_.gate_);
      ReleaseSRWLockShared(&lock_.gate_);
    }
    AcquireSRWLockShared(&lock_.lock_);
  }
  ~WriterFirstRead() { ReleaseSRWLockShared(&lock_.lock_); }
  WriterFirstRead(const WriterFirstRead&) = delete;
  WriterFirstRead& operator=(const WriterFirstRead&) = delete;

 private:
  WriterFirstLock& lock_;
};

// Holds a WriterFirstLock exclusively from a successful TryTake to the end of
// the scope. The first try that finds no other writer asking is this
// writer's ask: from then on new readers wait, so the tries succeed once the
// readers that held the lock at the ask have left. The caller decides what to
// do between tries; the ask ends with the scope or with LetGo. While it asks,
// the writer must not wait for a reader that may come after the ask (that
// reader waits for the writer): code that may wait for a reader runs only
// after LetGo, and the next TryTake asks again.
class WriterFirstWrite {
 public:
  explicit WriterFirstWrite(WriterFirstLock& lock) : lock_(lock) {}
  ~WriterFirstWrite() { LetGo(); }
  WriterFirstWrite(const WriterFirstWrite&) = delete;
  WriterFirstWrite& operator=(const WriterFirstWrite&) = delete;
  // True once the lock is held (at once when it already was).
  bool TryTake() {
    if (held_) return true;
    if (!asking_) {
      // Fails only while another writer asks or a reader passes the gate.
      asking_ = TryAcquireSRWLockExclusive(&lock_.gate_) != 0;
      if (!asking_) return false;
      lock_.writerAsking_.store(true, std::memory_order_seq_cst);
    }
    held_ = TryAcquireSRWLockExclusive(&lock_.lock_) != 0;
    return held_;
  }
  // Ends the ask and gives the lock back if it was held: the readers waiting
  // behind this writer go on.
  void LetGo() {
    if (held_) ReleaseSRWLockExclusive(&lock_.lock_);
    held_ = false;
    if (asking_) {
      // Cleared while the gate is still held, so it never clears a later ask.
      lock_.writerAsking_.store(false, std::memory_order_release);
      ReleaseSRWLockExclusive(&lock_.gate_);
    }
    asking_ = false;
  }

 private:
  WriterFirstLock& lock_;
  bool asking_ = false;
  bool held_ = false;
};

// An open registry key, closed on destruction.
class ScopedRegKey {
 public:
  ScopedRegKey() = default;
  ~ScopedRegKey() {
    if (key_) RegCloseKey(key_);
  }
  ScopedRegKey(const ScopedRegKey&) = delete;
  ScopedRegKey& operator=(const ScopedRegKey&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace base
