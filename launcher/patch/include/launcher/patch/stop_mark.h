// The stop mark of a patch download: [Down] "<job id>" in .\ini\StopDown.ini
// (relative to the current folder), "1" after a cancel, "0" once the update
// road reset it; and the road's cancel mark in memory.
#pragma once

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

}  // namespace launcher
