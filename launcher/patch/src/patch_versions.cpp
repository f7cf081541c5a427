#include "launcher/patch/patch_versions.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace launcher {

bool IsCountingVersion(int version) {
  return !(version % 10 == 4 || (version % 100 >= 40 && version % 100 <= 49) ||
           (version % 1000 >= 400 && version % 1000 <= 499) || (version % 10000 >= 4000 && version % 10000 <= 4999));
}

namespace {

constexpr int64_t kDigitsBlock = 10000;  // the last four digits repeat with this period
constexpr int64_t kCountingPerBlock = 9 * 9 * 9 * 9;  // four digits, none a 4

// Counting versions v with 0 <= v < n (n >= 0): whole blocks of the last four
// digits, then the four-digit numbers below n's last four without a 4, digit
// by digit from the highest.
int64_t CountingBelow(int64_t n) {
  int64_t count = n / kDigitsBlock * kCountingPerBlock;
  const int64_t rest = n % kDigitsBlock;
  int64_t below = kCountingPerBlock / 9;  // choices for the lower digits
  for (int64_t unit = kDigitsBlock / 10; unit > 0; unit /= 10, below /= 9) {
    const int64_t digit = rest / unit % 10;
    count += (digit > 4 ? digit - 1 : digit) * below;
    if (digit == 4) break;  // every number with this prefix holds a 4
  }
  return count;
}

}  // namespace

int PatchCount(int from, int to) {
  if (from >= to) return 0;
  // No digit test finds a 4 in a negative number (its remainders are
  // negative): every one counts.
  const int64_t negative = from < 0 ? static_cast<int64_t>(std::min(to, 0)) - from : 0;
  const int64_t count = negative + CountingBelow(std::max(to, 0)) - CountingBelow(std::max(from, 0));
  return static_cast<int>(std::min<int64_t>(count, std::numeric_limits<int>::max()));
}

std::array<int, kSearchTableSize> BuildSearchTable(int first) {
  std::array<int, kSearchTableSize> t{};
  t[0] = first;
  for (int i = 1; i < kSearchTableSize; ++i) {
    int v = t[i - 1] + 1;
    // Each test looks at the value the one before left.
    if (v % 10 == 4) v += 1;
    if (v % 100 >= 40 && v % 100 <= 49) v += 10;
    if (v % 1000 >= 400 && v % 1000 <= 499) v += 100;
    if (v % 10000 >= 4000 && v % 10000 <= 4999) v += 1000;
    t[i] = v;
  }
  return t;
}

}  // namespace launcher
