#include "launcher/patch/patch_versions.h"

namespace launcher {

bool IsCountingVersion(int version) {
  return !(version % 10 == 4 || (version % 100 >= 40 && version % 100 <= 49) ||
           (version % 1000 >= 400 && version % 1000 <= 499) || (version % 10000 >= 4000 && version % 10000 <= 4999));
}

int PatchCount(int from, int to) {
  int count = 0;
  for (int v = from; v < to; ++v) {
    if (IsCountingVersion(v)) ++count;
  }
  return count;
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
