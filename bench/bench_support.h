// Small helpers every benchmark program uses: a monotonic clock in seconds and
// the settings scripts/bench passes in the environment.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace bench {

inline double Now() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The environment value, or "" when unset.
inline std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace bench
