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
