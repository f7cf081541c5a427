// The stop mark of a patch download: [Down] "<job id>" in .\ini\StopDown.ini
// (relative to the current folder), "1" after a cancel, "0" once the update
// road reset it; the road's cancel mark in memory; and the numbering of the
// roads that ties a cancel to the road it was made for.
#pragma once

#include <mutex>

namespace launcher {

constexpr wchar_t kStopMarkFile[] = L".\\ini\\StopDown.ini";

// Writes the mark with the system's private-profile writer; a failure is not reported.
void WriteStopMark(int jobId, int value);
// The mark as an integer, 0 when absent.
int ReadStopMark(int jobId);

// The road's cancel in memory: set first by a cancel, cleared only when an
// update road begins. Unlike the file mark, no later write can undo it.
void MarkRoadCancelled();
void ClearRoadCancel();
bool RoadCancelled();

// Update roads are numbered in the order they begin; a cancel belongs to the
// road current when the cancel begins. A cancel at work (RoadCancelScope) and
// the beginning of a road exclude each other, so a cancel still waiting for
// the peer-download pipe holds the next road back at its start instead of
// stopping it later.
//
// Begins a road: waits while a cancel is at work (calling the road's test hook
// at RoadPoint::kWaitForCancel first), then numbers the road and clears the
// in-memory cancel and the patch-query stop flag. The new road's number.
int BeginRoad();
// The number of the road begun last; 0 before the first.
int CurrentRoad();

// Held by a cancel for all of its steps on the road.
class RoadCancelScope {
 public:
  // Waits until no road is beginning and no other cancel is at work.
  explicit RoadCancelScope(int road);
  RoadCancelScope(const RoadCancelScope&) = delete;
  RoadCancelScope& operator=(const RoadCancelScope&) = delete;
  // False when a newer road began after the cancel was made: the cancel then
  // leaves everything alone.
  bool ForItsRoad() const { return forItsRoad_; }

 private:
  std::lock_guard<std::mutex> hold_;
  bool forItsRoad_;
};

}  // namespace launcher
