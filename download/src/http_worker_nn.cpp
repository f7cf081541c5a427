// The http part threads of the list and the mirror download: fetch one part
// of a file with a ranged GET (from a server that ignores ranges, out of the
// whole file) and write it block by block at the part's offsets. One attempt
// per start; the two jobs differ only in the points that PartThreadForm names.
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
#include "part_writer.h"

namespace down {

namespace {

// What sets the two part threads apart.
struct PartThreadForm {
  bool partStop;             // honours the part's own stop flag besides the job's
  bool readsSlot;            // takes done from the ".hv$" slot (list job, two-part file)
  bool keepsSpeed;           // stores the part's speed after every block (takeover rule)
  bool traces;               // the start and end trace lines
  bool connectFailReturns;   // a failed connect returns -1 (else the state)
  bool anyFailReturns;       // every failed attempt returns -1 at once
  const char* headFailText;  // no head end within the head buffer
};

constexpr PartThreadForm kListForm{false, true, false, true, true, false, "http head fail2"};
constexpr PartThreadForm kMirrorForm{true, false, true, false, true, true, "http head fail1"};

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
  PartAttempt(PartRecord* part, const PartThreadForm& form)
      : part_(part),
        form_(form),
        partStop_(form.partStop ? part->partStop : nullptr),
        writer_(part, form.keepsSpeed) {}

  void Run() {
    if (!Connect()) return;
    if (!RequestAndReadHead()) return;
    writer_.TransferBegins();
    pace_ = BodyPace();
    // A whole-file answer that declares no length shows its length only by
    // its end: it may be another version of the file. Its bytes are the
    // part's only once the body has ended (the server closed) exactly at the
    // recorded size, read to its end past the part where the part lies before
    // the file's end.
    const bool lengthAtEnd = c_.head.status == 200 && !c_.head.hasContentLength;
    if (lengthAtEnd && !writer_.BeginProvisional()) {
      DownloadLog("http write fail");
      c_.socket.Close();
      return;
    }
    const bool received = ReceivePart();
    if (lengthAtEnd) writer_.EndProvisional(received && BodyEndsAtFileSize());
  }

  bool connectFailed() const { return connectFailed_; }

 private:
  bool Connect() {
    const int connected =
        partStop_ ? ConnWithTime(c_.socket.out(), kConnectSeconds, kConnectTries, part_->host, part_->port,
                                 part_->stop, partStop_)
                  : ConnWithTime(c_.socket.out(), kConnectSeconds, kConnectTries, part_->host, part_->port,
                                 part_->stop);
    if (connected != 0) {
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
      const HeadResult result = ReadHead(&c_, part_->stop, partStop_);
      if (result == HeadResult::kNoHeadEnd) {
        DownloadLog("%s", form_.headFailText);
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
    if (part_->progressSink) {
      part_->progressSink->Reaim(part_, host, port, path);
      return true;
    }
    std::memcpy(part_->host, host, sizeof host);
    std::memcpy(part_->path, path, sizeof path);
    part_->port = port;
    return true;
  }

  // A ranged request is answered by a 206 that starts at the byte asked for,
  // or by a 200 from a server that ignores ranges: the whole file from byte 0,
  // of which Run reads past the bytes before the part (never writing them at
  // the part's offset). Either must be of the file the job measured: a whole
  // length that differs from the recorded size (Content-Range total, or a
  // 200's Content-Length) is another version, whose bytes must not be joined
  // to this one's; a 200 without a length is checked by Run at its end. A
  // body in a transfer coding (chunked, ...) is not the file's bytes.
  bool RangeAccepted() const {
    const int64_t first = part_->start + part_->done;
    const ResponseHead& head = c_.head;
    if (head.hasTransferCoding) return false;
    if (head.status == 206) {
      // A total of "*" does not say which version answered: refused too.
      return head.hasContentRange && head.rangeFirst == first && head.rangeTotal == part_->fileSize;
    }
    if (head.status == 200) return !head.hasContentLength || head.contentLength == part_->fileSize;
    return false;
  }

  // The part's bytes of the answer; true when they arrived whole. Body bytes
  // that came with the head beyond the part are left in afterPart_.
  bool ReceivePart() {
    const int64_t remaining = part_->length - part_->done;
    const char* body = c_.Body();
    size_t bodyBytes = c_.BodyBytes();
    if (c_.head.status == 200) {
      // The whole file: the bytes before the part's next one are read past.
      const int64_t before = part_->start + part_->done;
      const size_t inHead = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(bodyBytes), before));
      body += inHead;
      bodyBytes -= inHead;
      if (!SkipBody(before - static_cast<int64_t>(inHead))) return false;
    }
    if (bodyBytes > 0) {
      DownloadLog("head has data");
      const DWORD take = static_cast<DWORD>(std::min<int64_t>(static_cast<int64_t>(bodyBytes), remaining));
      afterPart_ = static_cast<int64_t>(bodyBytes - take);
      CountPartBytes(part_, take);
      if (!WriteBlock(body, take)) return false;
    }
    return ReceiveBody();
  }

  // After the part's last byte of a whole-file answer: reads past the rest
  // of the body; true when it ends exactly at the file's recorded size.
  bool BodyEndsAtFileSize() {
    const int64_t rest = part_->fileSize - (part_->start + part_->length) - afterPart_;
    const bool ends = rest >= 0 && SkipBody(rest) && BodyEndsHere(&c_, part_->stop, partStop_);
    if (!ends) {
      DownloadLog("http length fail");
      c_.socket.Close();
    }
    return ends;
  }

  bool AckFail() {
    c_.socket.Close();
    DownloadLog("http ack fail");
    return false;
  }

  // Receives up to want bytes of the body under the form's stop flags, at
  // the body's pace; onBytes may be null.
  int Receive(char* buffer, int want, ByteCallback onBytes, void* context) {
    return RecvPaced(c_.socket.get(), buffer, want, kRecvSeconds, part_->stop, partStop_, onBytes, context, &pace_);
  }

  // Reads past count body bytes, counting none of them (they are not the
  // part's); false when the answer ended or a stop came first.
  bool SkipBody(int64_t count) {
    if (count <= 0) return true;
    const int chunk = static_cast<int>(std::min<int64_t>(count, kRecvChunkMax));
    std::unique_ptr<char[]> sink(new char[static_cast<size_t>(chunk)]);
    while (count > 0) {
      const int n = Receive(sink.get(), static_cast<int>(std::min<int64_t>(count, chunk)), nullptr, nullptr);
      if (n <= 0) {
        DownloadLog("http RecvN fail");
        c_.socket.Close();
        return false;
      }
      count -= n;
    }
    return true;
  }

  // The rest of the part; true when it arrived whole.
  bool ReceiveBody() {
    const int blockSize = std::clamp(part_->blockSize, 1, kBlockSize);
    std::unique_ptr<char[]> block(new char[static_cast<size_t>(blockSize)]);
    while (!IsStopped(part_->stop) && !IsStopped(partStop_) && part_->done < part_->length) {
      const int want = static_cast<int>(std::min<int64_t>(part_->length - part_->done, blockSize));
      const int n = Receive(block.get(), want, writer_.OnBytes(), writer_.OnBytesContext());
      if (n <= 0) {
        DownloadLog("http RecvN fail");
        return false;
      }
      if (!WriteBlock(block.get(), static_cast<DWORD>(n))) return false;
    }
    return part_->done == part_->length;
  }

  bool WriteBlock(const char* data, DWORD length) {
    if (writer_.Write(data, length)) return true;
    DownloadLog("http write fail");
    c_.socket.Close();
    return false;
  }

 public:
  void RecordProgress() { writer_.RecordProgress(); }

 private:
  PartRecord* part_;
  const PartThreadForm& form_;
  const StopFlag* partStop_;  // null for the list form
  HttpConnection c_;
  BodyPace pace_;  // the body's, from its first byte's wait on
  PartWriter writer_;
  bool connectFailed_ = false;
  int64_t afterPart_ = 0;  // body bytes that arrived with the head beyond the part
};

// One start of a part thread of either form.
DWORD RunPartThread(PartRecord* part, const PartThreadForm& form) {
  if (!part) return static_cast<DWORD>(-1);
  if (form.traces) {
    DownloadLog("%d, %d, %d, %d, %d", part->fileNumber, part->partNumber, static_cast<int>(part->start),
                static_cast<int>(part->length), static_cast<int>(part->done));
  }
  if (form.readsSlot && part->slotFlag) {
    part->done = ReadSlotDone(part);
    // The bytes found on disk count once per part, not at every restart.
    if (!part->resumeCounted) {
      CountPartBytes(part, part->done);
      part->resumeCounted = true;
    }
  }
  // The list job tells an attempt that brought bytes from one that did not
  // by this (the mirror job sets it when it starts the thread).
  if (form.readsSlot) part->doneAtStart = part->done;
  if (part->done >= part->length) {
    part->state = 0;
    return 0;
  }
  const bool paused = form.partStop ? PauseStartDelay(*part, std::max(part->startDelayMs, 0))
                                    : PauseUnlessStopped(part->stop, nullptr,
                                                         std::max(CurrentTestSettings().partStartPauseMs, 0));
  if (paused) {
    return form.anyFailReturns ? static_cast<DWORD>(-1) : static_cast<DWORD>(part->state);
  }
  PartAttempt attempt(part, form);
  attempt.Run();
  attempt.RecordProgress();
  if (attempt.connectFailed() && form.connectFailReturns) return static_cast<DWORD>(-1);
  if (form.partStop) {
    EndMirrorAttempt(part);
  } else if (part->done == part->length) {
    part->state = 0;
  }
  if (form.anyFailReturns && part->state != 0) return static_cast<DWORD>(-1);
  if (form.traces) {
    DownloadLog("tid: %d, id: %d, exit: %d, %d, %d", part->fileNumber, part->partNumber, part->state,
                static_cast<int>(part->done), static_cast<int>(part->length));
  }
  return static_cast<DWORD>(part->state);
}

}  // namespace

double SpeedSinceStart(const PartRecord& part) {
  const DWORD elapsed = GetTickCount() - part.startTick;
  return static_cast<double>(part.done - part.doneAtStart) / static_cast<double>(elapsed > 0 ? elapsed : 1);
}

PartProgress ReadPartProgress(PartRecord* part) {
  base::CritSecHold hold(&part->lock);
  return PartProgress{part->done, part->speed, part->speedKnown};
}

DWORD WINAPI HttpWorkerNN(void* param) { return RunPartThread(static_cast<PartRecord*>(param), kListForm); }

DWORD WINAPI HttpWorkerN1(void* param) { return RunPartThread(static_cast<PartRecord*>(param), kMirrorForm); }

}  // namespace down
