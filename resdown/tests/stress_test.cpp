// A short stress run under wine (the long one runs natively under ThreadSanitizer).
#include <gtest/gtest.h>

#include <ctime>

#include "stress_run.h"

TEST(RequestQueueStress, ShortRandomRun) {
  const uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
  const resdown_stress::StressResult result = resdown_stress::RunStress(seed, 3.0);
  EXPECT_EQ(result.violations, 0) << "seed " << seed << ": " << result.firstViolation;
  EXPECT_GT(result.pushed, 0u);
}
