#include "part_writer.h"

#include <algorithm>

#include "download/trace.h"
#include "open_file.h"

namespace down {

namespace {

// Positioned write of length bytes at offset, waiting for its completion on
// event (reused between writes: one write is in flight at a time, and
// WriteFile clears the event when it starts); returns the bytes written.
DWORD WriteAt(HANDLE file, HANDLE event, int64_t offset, const char* data, DWORD length) {
  if (!event) return 0;
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  ov.hEvent = event;
  DWORD written = 0;
  if (!WriteFile(file, data, length, &written, &ov)) {
    if (GetLastError() != ERROR_IO_PENDING) return 0;
    if (!GetOverlappedResult(file, &ov, &written, TRUE)) return 0;
  }
  return written;
}

}  // namespace

void CountPartBytes(PartRecord* part, int64_t amount) {
  if (!part->byteCallback) return;
  while (amount != 0) {
    const int64_t step = std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX);
    part->byteCallback(static_cast<int32_t>(step), part->counters);
    amount -= step;
  }
}

bool PauseUnlessStopped(const StopFlag* stop, const StopFlag* partStop, int ms) {
  constexpr int kSliceMs = 50;
  for (int left = ms; left > 0; left -= kSliceMs) {
    if (IsStopped(stop) || IsStopped(partStop)) return true;
    Sleep(static_cast<DWORD>(std::min(left, kSliceMs)));
  }
  return IsStopped(stop) || IsStopped(partStop);
}

bool PauseStartDelay(const PartRecord& part, int ms) {
  if (ms > 0) DownloadLog("start delay: %d, %d", part.partNumber, ms);
  return PauseUnlessStopped(part.stop, part.partStop, ms);
}

void EndMirrorAttempt(PartRecord* part) {
  if (part->done != part->length) return;
  part->state = 0;
  DownloadLog("part %d complete", part->partNumber);
}

PartWriter::PartWriter(PartRecord* part, bool keepsSpeed)
    : part_(part), keepsSpeed_(keepsSpeed), recordedDone_(part->done), lastRecordTick_(GetTickCount()) {}

bool PartWriter::Write(const char* data, DWORD length) {
  const DWORD written = WriteAt(part_->dataFile, writeEvent_.get(), part_->start + part_->done, data, length);
  if (written != length) {
    CountPartBytes(part_, -static_cast<int64_t>(length));  // received but not kept
    return false;
  }
  {
    base::CritSecHold hold(&part_->lock);
    part_->done += written;
    receivedInBlock_ = std::max<int64_t>(receivedInBlock_ - written, 0);
    if (keepsSpeed_) UpdateSpeedLocked();
  }
  if (Records() && (part_->done == part_->length || GetTickCount() - lastRecordTick_ >= kRecordIntervalMs)) {
    RecordProgress();
  }
  return true;
}

void PartWriter::TransferBegins() {
  transferTick_ = GetTickCount();
  transferDone_ = part_->done;
  receivedInBlock_ = 0;
}

void PartWriter::UpdateSpeedLocked() {
  const DWORD elapsed = GetTickCount() - transferTick_;
  const int64_t received = part_->done + receivedInBlock_ - transferDone_;
  part_->speed = static_cast<double>(received) / static_cast<double>(elapsed > 0 ? elapsed : 1);
  // The first bytes often come in a burst (a server's send buffer, a
  // throttle's first slice): a speed counts once it spans a while or a block.
  if (elapsed >= kSpeedWindowMs || received >= part_->blockSize) part_->speedKnown = true;
}

void PartWriter::CountReceived(int32_t amount, void* context) {
  PartWriter* self = static_cast<PartWriter*>(context);
  PartRecord* part = self->part_;
  if (part->byteCallback) part->byteCallback(amount, part->counters);
  if (!self->keepsSpeed_ || amount <= 0) return;
  base::CritSecHold hold(&part->lock);
  self->receivedInBlock_ += amount;
  self->UpdateSpeedLocked();
}

bool PartWriter::RecordedByLength() const {
  return !Records() && part_->start == 0 && part_->length == part_->fileSize;
}

bool PartWriter::SetUnconfirmedMark() {
  HANDLE progress = part_->progressFile;
  if (progress == INVALID_HANDLE_VALUE || progress == nullptr) return true;  // no record survives the job
  base::CritSecHold hold(part_->progressLock);
  // Slot 1 first: without the mark it means nothing to a one-part file.
  marked_ = SetDownloadSize(progress, kConfirmedSlot, provisionalFrom_) &&
            SetDownloadSize(progress, kUnconfirmedMarkSlot, 1) && FlushFileBuffers(progress);
  return marked_;
}

void PartWriter::ClearUnconfirmedMark() {
  if (!marked_) return;
  base::CritSecHold hold(part_->progressLock);
  if (SetDownloadSize(part_->progressFile, kUnconfirmedMarkSlot, 0)) {
    SetDownloadSize(part_->progressFile, kConfirmedSlot, 0);
    marked_ = false;
  }
}

bool PartWriter::BeginProvisional() {
  provisionalFrom_ = part_->done;
  provisional_ = !RecordedByLength() || SetUnconfirmedMark();
  return provisional_;
}

void PartWriter::EndProvisional(bool keep) {
  if (!provisional_) return;
  provisional_ = false;
  if (keep) {
    RecordProgress();
    // The kept bytes reach the disk before the mark goes (a next job would
    // cut them back while it stands).
    if (marked_ && FlushFileBuffers(part_->dataFile)) ClearUnconfirmedMark();
    return;
  }
  int64_t dropped = 0;
  {
    base::CritSecHold hold(&part_->lock);
    dropped = part_->done - provisionalFrom_;
    part_->done = provisionalFrom_;
    if (keepsSpeed_) UpdateSpeedLocked();
  }
  CountPartBytes(part_, -dropped);
  if (!RecordedByLength()) return;
  // Cut even when done did not move: a failed write may have left bytes.
  if (!CutFile(part_->dataFile, part_->done)) {
    DownloadLog("http cut fail: %d", static_cast<int>(GetLastError()));
    return;  // the mark stays: the next job cuts them
  }
  ClearUnconfirmedMark();
}

void PartWriter::RecordProgress() {
  if (provisional_ || !Records() || part_->done == recordedDone_) return;
  FlushFileBuffers(part_->dataFile);
  if (part_->slotFlag) {
    base::CritSecHold hold(part_->progressLock);
    SetDownloadSize(part_->progressFile, 1 + part_->slotIndex, part_->done);
  } else {
    part_->progressSink->SaveDone(part_, part_->done);
  }
  recordedDone_ = part_->done;
  lastRecordTick_ = GetTickCount();
}

}  // namespace down
