// The reference count of the objects either side of the engine interface
// hands over: AddRef and Release count, the release of the last reference
// deletes the object.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <atomic>

namespace zr {

class RefCount {
 public:
  ULONG Add() { return ++refs_; }
  // Drops one reference and deletes owner with the last (owner's class makes
  // RefCount a friend when its destructor is private). The count left.
  template <class Owner>
  ULONG Release(Owner* owner) {
    const ULONG left = --refs_;
    if (left == 0) delete owner;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};  // the creator's reference
};

// True when a and b name the same interface.
inline bool SameId(const GUID& a, const GUID& b) { return IsEqualGUID(a, b) != FALSE; }

// IUnknown of an object that answers one interface besides IUnknown (the
// engine's handlers).
template <class Interface, const GUID& kInterfaceId>
class OneInterface : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!SameId(iid, IID_IUnknown) && !SameId(iid, kInterfaceId)) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return refs_.Release(this); }

 protected:
  OneInterface() = default;
  virtual ~OneInterface() = default;
  friend class RefCount;

 private:
  RefCount refs_;
};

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
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }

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
