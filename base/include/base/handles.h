// Small owners of Win32 handles and holds of critical sections, so that every
// path out of a function closes and leaves what it opened and entered.
#pragma once

#include <windows.h>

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

// A slim reader/writer lock (SharedHold and ExclusiveHold take get()); it
// needs no clean-up.
class SrwLock {
 public:
  SrwLock() = default;
  SrwLock(const SrwLock&) = delete;
  SrwLock& operator=(const SrwLock&) = delete;
  SRWLOCK* get() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

// Holds a slim reader/writer lock shared for the scope.
class SharedHold {
 public:
  explicit SharedHold(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockShared(lock_); }
  ~SharedHold() { ReleaseSRWLockShared(lock_); }
  SharedHold(const SharedHold&) = delete;
  SharedHold& operator=(const SharedHold&) = delete;

 private:
  SRWLOCK* lock_;
};

// Holds a slim reader/writer lock exclusively from a successful TryTake to
// the end of the scope; the caller decides what to do between tries (a
// thread that must keep other work going never blocks in the lock).
class ExclusiveHold {
 public:
  explicit ExclusiveHold(SRWLOCK* lock) : lock_(lock) {}
  ~ExclusiveHold() {
    if (held_) ReleaseSRWLockExclusive(lock_);
  }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;
  // True once the lock is held (at once when it already was).
  bool TryTake() {
    if (!held_) held_ = TryAcquireSRWLockExclusive(lock_) != 0;
    return held_;
  }

 private:
  SRWLOCK* lock_;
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
