// A process-wide object made at its first use and never destroyed. Its
// making is guarded by the system's one-time initialisation rather than by
// the C++ runtime's guard of a function-local static: the thread runtime
// these libraries link statically keeps a record (an event and a copy of the
// thread's handle) of each thread that passes that guard, and a library that
// is loaded and freed again leaves that record behind for every thread that
// outlives the unload (a host's).
#pragma once

#include <windows.h>

#include <new>

namespace base {

// Declare at namespace scope: the holder itself is constant-initialised (no
// code runs for it at load, so other files' static initialisers may use it).
// T's constructor must not throw.
template <typename T>
class MadeOnce {
 public:
  constexpr MadeOnce() = default;
  MadeOnce(const MadeOnce&) = delete;
  MadeOnce& operator=(const MadeOnce&) = delete;

  T& Get() {
    InitOnceExecuteOnce(&once_, Make, this, nullptr);
    return *object_;
  }

 private:
  static BOOL CALLBACK Make(PINIT_ONCE, PVOID self, PVOID*) {
    MadeOnce* holder = static_cast<MadeOnce*>(self);
    holder->object_ = new (holder->storage_) T();
    return TRUE;
  }

  INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
  T* object_ = nullptr;  // written once, inside the one-time initialisation
  alignas(T) unsigned char storage_[sizeof(T)] = {};
};

}  // namespace base
