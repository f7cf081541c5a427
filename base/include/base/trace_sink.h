// The pattern every library's trace follows: lines go to a sink that tests
// install (OutputDebugStringW output cannot be read back under wine).
#pragma once

#include <atomic>

namespace base {

// Receives every trace line (8-bit, as formatted). May be called on any thread.
using TraceSink = void (*)(const char* line);

// One library's sink; constant-initialised, so a trace from a static
// initialiser of another file still finds it.
class TraceSinkSlot {
 public:
  constexpr TraceSinkSlot() = default;
  TraceSinkSlot(const TraceSinkSlot&) = delete;
  TraceSinkSlot& operator=(const TraceSinkSlot&) = delete;

  void Set(TraceSink sink) { sink_.store(sink); }
  void Emit(const char* line) const {
    if (TraceSink sink = sink_.load()) sink(line);
  }

 private:
  std::atomic<TraceSink> sink_{nullptr};
};

}  // namespace base
