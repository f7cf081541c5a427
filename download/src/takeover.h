// Which slow part a finished part's mirror takes over. Platform-free.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace down {

constexpr int64_t kTakeoverMinLeft = 20480;  // a candidate has more than this many bytes left
constexpr double kTakeoverSpeedShare = 0.6;  // a candidate is slower than this share of the finisher's speed

// What the rule reads of each part (a consistent snapshot, taken under the part's lock).
struct PartView {
  int64_t done = 0;
  int64_t length = 0;
  double speed = 0;  // bytes per millisecond
  bool speedKnown = true;  // false: still connecting or logging in, no candidate
  bool finisherFailedIt = false;  // the part was given up on the finisher's mirror: no candidate
};

// The part index the finisher takes over, or -1. finisherSpeed is the
// finisher's average speed (bytes per ms); pick(bound) draws uniformly from
// [0, bound). A single part never takes over.
int ChooseTakeover(const std::vector<PartView>& parts, double finisherSpeed,
                   const std::function<uint32_t(uint32_t)>& pick);

}  // namespace down
