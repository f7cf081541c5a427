// Writes a part's received blocks at their offsets and records its progress:
// shared by the http and ftp part threads.
#pragma once

#include <windows.h>

#include <cstdint>

#include "base/handles.h"
#include "job.h"

namespace down {

// Feeds the part's byte counter, which takes 32-bit amounts.
void CountPartBytes(PartRecord* part, int64_t amount);

// Pauses ms in short slices; true when a stop flag (either may be null) ended it.
bool PauseUnlessStopped(const StopFlag* stop, const StopFlag* partStop, int ms);

// A mirror part's start delay (after a failure): traced when it begins, then
// paused like PauseUnlessStopped; true when a stop flag ended it.
bool PauseStartDelay(const PartRecord& part, int ms);

// Used on the part's thread only.
class PartWriter {
 public:
  // keepsSpeed: store the part's speed after every block (mirror job).
  PartWriter(PartRecord* part, bool keepsSpeed);
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // Writes one received block at start + done and advances done. False when
  // fewer bytes were written: the block is taken off the byte counter again.
  bool Write(const char* data, DWORD length);

  // The body's bytes start to flow: from now on the part's speed counts (a
  // part still connecting or logging in is no takeover candidate).
  void TransferBegins();

  // Flushes the data written so far, then records done in the part's slot or
  // progress sink (a no-op when it is current): the record never claims bytes
  // that are not on disk. Write calls it at most every kRecordIntervalMs (every
  // block flushed cost about a third of the throughput under wine) and when
  // the part is complete.
  void RecordProgress();

 private:
  static constexpr DWORD kRecordIntervalMs = 250;

  bool Records() const { return part_->slotFlag || part_->progressSink; }

  PartRecord* part_;
  bool keepsSpeed_;
  base::ScopedEvent writeEvent_;
  int64_t recordedDone_;  // done as the record last holds it
  DWORD lastRecordTick_;
};

}  // namespace down
