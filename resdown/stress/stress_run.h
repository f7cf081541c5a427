// A randomised run of the request-queue object and its worker pass against a
// random seam: pushes, prioritising, clearing, unlocks, pops, StopAll and
// RunDownloadsNow from two client threads. Platform-free: built natively with
// ThreadSanitizer (stress_main.cpp) and run briefly under wine by a test.
#pragma once

#include <cstdint>
#include <string>

namespace resdown_stress {

struct StressResult {
  uint64_t pushed = 0;
  uint64_t popped = 0;
  uint64_t cleared = 0;
  int violations = 0;
  std::string firstViolation;
};

// Checks: every request comes back once or is cleared, never both; per
// category requests come back in the order they finished (the push order,
// cleared ones left out); no callback reaches the client after Uninit.
StressResult RunStress(uint32_t seed, double seconds);

}  // namespace resdown_stress
