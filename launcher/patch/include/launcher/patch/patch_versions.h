// Patch version numbers: which numbers count as patch steps and the table the
// collection searches for the last version. Platform-free.
#pragma once

#include <array>

namespace launcher {

constexpr int kNoKnownVersion = 1000;    // no version established
constexpr int kLastPatchVersion = 9998;  // the highest a patch file's name carries
constexpr int kSearchTableSize = 1024;

// False when one of the number's last four decimal digits is a 4: such
// versions are never used.
bool IsCountingVersion(int version);

// Counting versions v with from <= v < to (0 when from >= to; INT_MAX when
// there are more). Worked out, not counted one by one: any two numbers are
// answered at once.
int PatchCount(int from, int to);

// t[0] = first; each further entry the next counting version after the one before.
std::array<int, kSearchTableSize> BuildSearchTable(int first);

}  // namespace launcher
