/*
 * Reads SUITE_TIME_FACTOR on every call, falling back to 1 when empty, trailed by other characters
 * or outside 1..1000.
 */
#include "time_factor.h"

#include <cstdlib>

namespace testtime {

int Factor() {
  const char* text = std::getenv("SUITE_TIME_FACTOR");
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1 || value > 1000) return 1;
  return static_cast<int>(value);
}

DWORD Scaled(DWORD ms) { return ms * static_cast<DWORD>(Factor()); }

}  // namespace testtime
