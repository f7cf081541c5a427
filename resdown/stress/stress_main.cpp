// Native stress run of the request-queue object (built with ThreadSanitizer by
// scripts/stress). Arguments: [seconds] [seed]; defaults STRESS_SECONDS or 60,
// and a seed from the clock. The seed is printed so a failing run can be repeated.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "stress_run.h"

int main(int argc, char** argv) {
  double seconds = 60;
  if (const char* env = std::getenv("STRESS_SECONDS")) seconds = std::atof(env);
  if (argc > 1) seconds = std::atof(argv[1]);
  uint32_t seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  if (argc > 2) seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  std::printf("stress: seed %u, %.0f s\n", seed, seconds);
  std::fflush(stdout);
  const resdown_stress::StressResult result = resdown_stress::RunStress(seed, seconds);
  std::printf("stress: %llu pushed, %llu returned, %llu cleared, %d violations%s%s\n",
              static_cast<unsigned long long>(result.pushed), static_cast<unsigned long long>(result.popped),
              static_cast<unsigned long long>(result.cleared), result.violations,
              result.violations ? ", first: " : "", result.firstViolation.c_str());
  return result.violations == 0 ? 0 : 1;
}
