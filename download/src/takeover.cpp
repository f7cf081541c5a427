/*
 * Picks, at random, which other part a finished part's mirror should take over, from a snapshot of
 * every part: only parts with a known speed, not failed on that mirror, with more than
 * kTakeoverMinLeft bytes left and slower than kTakeoverSpeedShare of the finisher's speed qualify.
 */
#include "takeover.h"

namespace down {

int ChooseTakeover(const std::vector<PartView>& parts, double finisherSpeed,
                   const std::function<uint32_t(uint32_t)>& pick) {
  if (parts.size() < 2) return -1;
  const double sp = kTakeoverSpeedShare * finisherSpeed;
  std::vector<int> candidates;
  for (size_t j = 0; j < parts.size(); ++j) {
    const PartView& p = parts[j];
    // For example, a finisher at 10 bytes/ms sets the bar at 6, so a part at 5 bytes/ms with 30000
    // of 100000 bytes done qualifies.
    if (p.speedKnown && !p.finisherFailedIt && p.done + kTakeoverMinLeft < p.length && sp > p.speed) candidates.push_back(static_cast<int>(j));
  }
  if (candidates.empty()) return -1;
  const uint32_t at = pick(static_cast<uint32_t>(candidates.size()));
  // A draw outside the range falls back to the first candidate.
  return candidates[at < candidates.size() ? at : 0];
}

}  // namespace down
