// The list download's http part thread: fetches one part of a file with a
// ranged GET and writes it block by block at the part's offsets.
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "base/handles.h"
#include "download/test_settings.h"
#include "download/trace.h"
#include "http_exchange.h"
#include "job.h"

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

// Sleeps ms in short slices; true when the stop flag ended the pause early.
bool PauseUnlessStopped(const StopFlag* stop, int ms) {
  constexpr int kSliceMs = 50;
  for (int left = ms; left > 0; left -= kSliceMs) {
    if (IsStopped(stop)) return true;
    Sleep(static_cast<DWORD>(std::min(left, kSliceMs)));
  }
  return IsStopped(stop);
}

// Feeds the byte counter, which takes 32-bit amounts.
void Count(PartRecord* part, int64_t amount) {
  if (!part->byteCallback) return;
  while (amount != 0) {
    const int64_t step = std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX);
    part->byteCallback(static_cast<int32_t>(step), part->counters);
    amount -= step;
  }
}

// done from the part's ".hv$" slot; a value outside 0..length restarts the part.
int64_t ReadSlotDone(PartRecord* part) {
  int64_t value = 0;
  {
    base::CritSecHold hold(part->progressLock);
    if (!GetDownloadSize(part->progressFile, 1 + part->slotIndex, &value)) value = 0;
  }
  return (value < 0 || value > part->length) ? 0 : value;
}

// One attempt of a part: connect, request, head, body.
class PartAttempt {
 public:
  explicit PartAttempt(PartRecord* part) : part_(part), slotDone_(part->done), lastSlotTick_(GetTickCount()) {}

  void Run() {
    if (!Connect()) return;
    if (!RequestAndReadHead()) return;
    const int64_t remaining = part_->length - part_->done;
    const size_t bodyBytes = c_.BodyBytes();
    if (bodyBytes > 0) {
      DownloadLog("head has data");
      const DWORD take = static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(bodyBytes), remaining));
      Count(part_, take);
      if (!WriteBlock(c_.Body(), take)) return;
    }
    ReceiveBody();
  }

  bool connectFailed() const { return connectFailed_; }

 private:
  bool Connect() {
    if (ConnWithTime(c_.socket.out(), kConnectSeconds, kConnectTries, part_->host, part_->port, part_->stop) != 0) {
      DownloadLog("conn fail");
      connectFailed_ = true;
      return false;
    }
    return true;
  }

  bool SendRequest() {
    const int64_t first = part_->start + part_->done;
    return SendGet(c_.socket.get(), part_->host, part_->path, first, part_->length - part_->done);
  }

  // Sends the ranged request and reads an acceptable head, following one 301.
  bool RequestAndReadHead() {
    for (int redirects = 0;; ++redirects) {
      if (!SendRequest()) return AckFail();
      const HeadResult result = ReadHead(&c_, part_->stop, nullptr);
      if (result == HeadResult::kNoHeadEnd) {
        DownloadLog("http head fail2");
        c_.socket.Close();
        return false;
      }
      if (result != HeadResult::kOk) return AckFail();
      if (c_.head.status != 301) break;
      DownloadLog("Jmp\n");
      if (redirects > 0 || !c_.head.hasLocation) return AckFail();
      if (!AimAt(c_.head.location.c_str())) return AckFail();
      c_.socket.Close();
      if (!Connect()) return false;
    }
    return RangeAccepted() ? true : AckFail();
  }

  // Points the part at url; a url that does not split leaves the part's
  // host, port and path as they were (the split clears its outputs).
  bool AimAt(const char* url) {
    char host[kHostMax];
    char path[kPathMax];
    int port = 0;
    if (!SplitHttpUrl(url, host, &port, path)) return false;
    std::memcpy(part_->host, host, sizeof host);
    std::memcpy(part_->path, path, sizeof path);
    part_->port = port;
    return true;
  }

  // A ranged request is answered by a 206 that starts at the byte asked for.
  // A 200 carries the file from byte 0: usable only when that is where this
  // part still has to begin (and then only the part's range is taken). Either
  // must be of the file the job measured: a whole length that differs from
  // the recorded size (Content-Range total, or a 200's Content-Length) is
  // another version, whose bytes must not be joined to this one's. A body in
  // a transfer coding (chunked, ...) is not the file's bytes.
  bool RangeAccepted() const {
    const int64_t first = part_->start + part_->done;
    const ResponseHead& head = c_.head;
    if (head.hasTransferCoding) return false;
    if (head.status == 206) {
      return head.hasContentRange && head.rangeFirst == first &&
             (head.rangeTotal < 0 || head.rangeTotal == part_->fileSize);
    }
    if (head.status == 200) return first == 0 && (!head.hasContentLength || head.contentLength == part_->fileSize);
    return false;
  }

  bool AckFail() {
    c_.socket.Close();
    DownloadLog("http ack fail");
    return false;
  }

  void ReceiveBody() {
    const int blockSize = std::clamp(part_->blockSize, 1, kBlockSize);
    std::unique_ptr<char[]> block(new char[static_cast<size_t>(blockSize)]);
    while (!IsStopped(part_->stop) && part_->done < part_->length) {
      const int want = static_cast<int>(std::min<int64_t>(part_->length - part_->done, blockSize));
      const int n = RecvN(c_.socket.get(), block.get(), want, 0, kRecvSeconds, part_->stop, part_->byteCallback,
                          part_->counters);
      if (n <= 0) {
        DownloadLog("http RecvN fail");
        return;
      }
      if (!WriteBlock(block.get(), static_cast<DWORD>(n))) return;
    }
  }

  // Writes one counted block at the part's position, then flushes the data
  // and records the new done in the part's slot: the slot never claims bytes
  // that are not on disk.
  bool WriteBlock(const char* data, DWORD length) {
    const DWORD written = WriteAt(part_->dataFile, writeEvent_.get(), part_->start + part_->done, data, length);
    if (written != length) {
      DownloadLog("http write fail");
      Count(part_, -static_cast<int64_t>(length));  // received but not kept
      c_.socket.Close();
      return false;
    }
    part_->done += written;
    if (part_->slotFlag && (part_->done == part_->length || GetTickCount() - lastSlotTick_ >= kSlotIntervalMs)) {
      RecordProgress();
    }
    return true;
  }

 public:
  // Flushes the data written so far and records it in the part's slot (a
  // no-op when the slot is current). Every block flushed at once cost about a
  // third of the throughput under wine; recording at most every
  // kSlotIntervalMs keeps the rule that the slot never claims bytes that are
  // not on disk, at the price of refetching that much after a kill.
  void RecordProgress() {
    if (!part_->slotFlag || part_->done == slotDone_) return;
    FlushFileBuffers(part_->dataFile);
    base::CritSecHold hold(part_->progressLock);
    SetDownloadSize(part_->progressFile, 1 + part_->slotIndex, part_->done);
    slotDone_ = part_->done;
    lastSlotTick_ = GetTickCount();
  }

 private:
  static constexpr DWORD kSlotIntervalMs = 250;

  PartRecord* part_;
  HttpConnection c_;
  base::ScopedEvent writeEvent_;
  bool connectFailed_ = false;
  int64_t slotDone_;      // done as the slot last recorded it
  DWORD lastSlotTick_;
};

}  // namespace

DWORD WINAPI HttpWorkerNN(void* param) {
  PartRecord* part = static_cast<PartRecord*>(param);
  if (!part) return static_cast<DWORD>(-1);
  DownloadLog("%d, %d, %d, %d, %d", part->fileNumber, part->partNumber, static_cast<int>(part->start),
              static_cast<int>(part->length), static_cast<int>(part->done));
  if (part->slotFlag) {
    part->done = ReadSlotDone(part);
    // The bytes found on disk count once per part, not at every restart.
    if (!part->resumeCounted) {
      Count(part, part->done);
      part->resumeCounted = true;
    }
  }
  if (part->done >= part->length) {
    part->state = 0;
    return 0;
  }
  if (PauseUnlessStopped(part->stop, std::max(CurrentTestSettings().partStartPauseMs, 0))) return static_cast<DWORD>(part->state);
  PartAttempt attempt(part);
  attempt.Run();
  attempt.RecordProgress();
  if (attempt.connectFailed()) return static_cast<DWORD>(-1);
  if (part->done == part->length) part->state = 0;
  DownloadLog("tid: %d, id: %d, exit: %d, %d, %d", part->fileNumber, part->partNumber, part->state,
              static_cast<int>(part->done), static_cast<int>(part->length));
  return static_cast<DWORD>(part->state);
}

}  // namespace down
