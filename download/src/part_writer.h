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

// Ends a mirror part's attempt: state 0 when every byte is written, traced
// ("part %d complete") as the thread's last act on the part.
void EndMirrorAttempt(PartRecord* part);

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

  // The body's transfer begins. The part's speed (mirror job) is measured
  // from here, over every byte received, and is known from the first one on:
  // a part still connecting or logging in has none and is no takeover
  // candidate, and its login time does not count against its mirror.
  void TransferBegins();
  // The byte callback and context for the part's receives: the job's counter,
  // and the part's speed.
  using ByteSink = void (*)(int32_t amount, void* context);
  ByteSink OnBytes() const { return &PartWriter::CountReceived; }
  void* OnBytesContext() { return this; }

  // Flushes the data written so far, then records done in the part's slot or
  // progress sink (a no-op when it is current): the record never claims bytes
  // that are not on disk. Write calls it at most every kRecordIntervalMs (every
  // block flushed cost about a third of the throughput under wine) and when
  // the part is complete. Nothing is recorded while bytes are provisional.
  void RecordProgress();

  // The bytes written from here on are provisional (an answer that shows
  // only at its end whether it was the file's): no record claims them until
  // EndProvisional keeps them. For a part whose only record is the data
  // file's length (the whole file, no slot or sink) the progress file is
  // marked first (kUnconfirmedMarkSlot), so that a crash before the end
  // leaves nothing the next job trusts. False when that mark could not be
  // set: no provisional byte may be written then.
  bool BeginProvisional();
  // keep: the provisional bytes are the part's, and are recorded. Otherwise
  // they are taken off done and off the byte counter, and, for a part whose
  // only record is the data file's length, cut off the data file: no later
  // start or job may take them as done. The mark goes once the data file
  // holds only confirmed bytes (kept on disk, or cut off).
  void EndProvisional(bool keep);

 private:
  static constexpr DWORD kRecordIntervalMs = 250;
  static constexpr DWORD kSpeedWindowMs = 500;  // a part's speed is known once measured over this long (or a block)

  bool Records() const { return part_->slotFlag || part_->progressSink; }
  // The whole file, recorded by the data file's length only.
  bool RecordedByLength() const;
  // The mark of unconfirmed bytes in the progress file (when it has one).
  bool SetUnconfirmedMark();
  void ClearUnconfirmedMark();
  static void CountReceived(int32_t amount, void* writer);
  // Precondition: the part's lock is held.
  void UpdateSpeedLocked();

  PartRecord* part_;
  bool keepsSpeed_;
  base::ScopedEvent writeEvent_;
  int64_t recordedDone_;  // done as the record last holds it
  DWORD lastRecordTick_;
  DWORD transferTick_ = 0;      // when the body's transfer began
  int64_t transferDone_ = 0;    // done then
  int64_t receivedInBlock_ = 0; // bytes received and not yet written
  bool provisional_ = false;
  bool marked_ = false;         // the progress file holds the mark of unconfirmed bytes
  int64_t provisionalFrom_ = 0; // done when the provisional bytes began
};

}  // namespace down
