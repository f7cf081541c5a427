// The reference count of the objects either side of the engine interface
// hands over: AddRef and Release count, the release of the last reference
// deletes the object.
#pragma once

#include <windows.h>

#include <atomic>

namespace zr {

class RefCount {
 public:
  ULONG Add() { return ++refs_; }
  // The count left; 0 means the caller deletes the object.
  ULONG Drop() { return --refs_; }

 private:
  std::atomic<ULONG> refs_{1};  // the creator's reference
};

// True when a and b name the same interface.
inline bool SameId(const GUID& a, const GUID& b) { return IsEqualGUID(a, b) != FALSE; }

}  // namespace zr

namespace zr {

// Holds one counted reference to an interface and releases it at the end.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns.
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held first.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace zr
