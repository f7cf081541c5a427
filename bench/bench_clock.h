// What every benchmark program reads: a precise clock and its settings.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace benchpeer {

// Seconds on the performance counter.
inline double Now() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A setting scripts/bench exports, or "".
inline std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace benchpeer
