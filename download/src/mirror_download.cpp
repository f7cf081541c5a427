// The mirror download's worker: one part per kept mirror, fetched at the same
// time; a failed part restarts on its mirror, a finished part's mirror takes
// over a slow part, a part given up on its mirror goes on at another, and the
// resume log beside the output lets an interrupted download go on.
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bounded_copy.h"
#include "base/handles.h"
#include "down_job.h"
#include "download/http_client.h"
#include "download/test_settings.h"
#include "download/trace.h"
#include "ftp_url.h"
#include "mirror_log.h"
#include "module.h"
#include "open_file.h"
#include "takeover.h"

namespace down {

namespace {

constexpr DWORD kWaitLoopPauseMs = 100;  // pause between checks of the part threads
constexpr int kMaxFruitlessStarts = 5;   // a part whose last starts brought no byte is not restarted on its mirror
constexpr char kLogSuffix[] = ".dat";

// Where a part is fetched from.
struct Endpoint {
  int protocol = kProtoNone;
  char host[kHostMax] = {};
  int port = 0;
  char path[kPathMax] = {};
  char user[kTextMax] = {};
  char password[kTextMax] = {};
};

// The kept mirrors that split; the others are dropped with a trace line.
std::vector<Endpoint> SplitMirrors(const std::vector<std::string>& mirrors) {
  std::vector<Endpoint> endpoints;
  for (const std::string& url : mirrors) {
    Endpoint e;
    e.protocol = JudgeProtocol(url.c_str());
    bool split = false;
    if (e.protocol == kProtoHttp) {
      split = SplitHttpUrl(url.c_str(), e.host, &e.port, e.path) == 1;
    } else if (e.protocol == kProtoFtp) {
      split = SplitUrl(url.c_str(), e.host, &e.port, e.path, e.user, e.password) == 0;
    }
    if (!split) {
      DownloadLog("SplitUrl error: %s\n", UrlForTrace(url).c_str());
      continue;
    }
    endpoints.push_back(e);
  }
  return endpoints;
}

// Whether a and b name the same mirror (the password aside).
bool SameEndpoint(const Endpoint& a, const Endpoint& b) {
  return a.protocol == b.protocol && a.port == b.port && std::strcmp(a.host, b.host) == 0 &&
         std::strcmp(a.path, b.path) == 0 && std::strcmp(a.user, b.user) == 0;
}

bool Contains(const std::vector<Endpoint>& list, const Endpoint& e) {
  return std::any_of(list.begin(), list.end(), [&e](const Endpoint& x) { return SameEndpoint(x, e); });
}

// Where part is fetched from now (after any redirect it followed).
Endpoint EndpointOf(const PartRecord& part) {
  Endpoint e;
  e.protocol = part.protocol;
  base::CopyText(e.host, part.host);
  base::CopyText(e.path, part.path);
  base::CopyText(e.user, part.user);
  base::CopyText(e.password, part.password);
  e.port = part.port;
  return e;
}

void AimPart(PartRecord* part, const Endpoint& e) {
  part->protocol = e.protocol;
  base::CopyText(part->host, e.host);
  base::CopyText(part->path, e.path);
  base::CopyText(part->user, e.user);
  base::CopyText(part->password, e.password);
  part->port = e.port;
}

// For a loaded record: the kept mirror it was fetched from, else mirror i mod n.
const Endpoint& EndpointFor(const LogRecord& r, size_t i, const std::vector<Endpoint>& endpoints) {
  for (const Endpoint& e : endpoints) {
    if (e.protocol == r.protocol && r.host == e.host && e.port == r.port && r.path == e.path && r.user == e.user) {
      return e;
    }
  }
  return endpoints[i % endpoints.size()];
}

int RestartDelayMs(int protocol) {
  const TestSettings& s = CurrentTestSettings();
  return protocol == kProtoFtp ? s.mirrorFtpRestartDelayMs : s.mirrorHttpRestartDelayMs;
}

// The parts of the file, their threads and the takeover between them.
class MirrorParts {
 public:
  MirrorParts(CDownBase* job, FileRecord* file)
      : job_(job), file_(file), log_(job->writeFolder, std::string(file->localName) + kLogSuffix) {}
  ~MirrorParts() { EndThreads(); }
  MirrorParts(const MirrorParts&) = delete;
  MirrorParts& operator=(const MirrorParts&) = delete;

  // Loads a usable resume log or plans fresh parts over the endpoints.
  // Returns 1 when the parts are ready, 2 when the log says the file is
  // complete, 0 on failure. A log that is refused or not replaced must be
  // gone before the output is cut or a byte transferred: a later call would
  // trust it.
  int Prepare(const std::vector<Endpoint>& endpoints) {
    endpoints_ = endpoints;
    std::vector<LogRecord> records;
    const int64_t onDisk = FileLength(file_->dataFile.get());
    const LogLoad loaded = log_.Load(file_->size, &records);
    if (loaded == LogLoad::kUnremovable) return LogStuck();
    if (loaded == LogLoad::kResumable) {
      bool complete = true;
      bool consistent = true;
      for (const LogRecord& r : records) {
        complete = complete && r.done == r.length;
        // Bytes the log claims must be on disk (the parts write in place).
        consistent = consistent && (r.done == 0 || onDisk >= r.start + r.done);
      }
      if (complete && onDisk == file_->size) return 2;
      if (complete || !consistent) {
        DownloadLog("resume log refused: output holds %" PRId64 " bytes\n", onDisk);
        if (!log_.Delete()) return LogStuck();
        records.clear();
      }
    }
    if (!records.empty()) {
      for (size_t i = 0; i < records.size(); ++i) {
        const LogRecord& r = records[i];
        Slot& slot = NewSlot();
        Aim(&slot, EndpointFor(r, i, endpoints));
        slot.part->start = r.start;
        slot.part->length = r.length;
        slot.part->done = r.done;
        slot.part->loggedDone = r.done;
        AddToCounters(r.done);
      }
    } else {
      const int64_t n = static_cast<int64_t>(endpoints.size());
      const int64_t partLength = file_->size / n;
      for (size_t i = 0; i < endpoints.size(); ++i) {
        Slot& slot = NewSlot();
        Aim(&slot, endpoints[i]);
        slot.part->start = static_cast<int64_t>(i) * partLength;
        slot.part->length = i + 1 == endpoints.size() ? file_->size - slot.part->start : partLength;
      }
    }
    std::vector<PartRecord*> parts;
    for (auto& slot : slots_) parts.push_back(slot->part.get());
    if (!log_.Create(parts)) {
      // Without a log the job still runs (no part refers to it), but only
      // when no older log stays behind.
      for (PartRecord* part : parts) part->progressSink = nullptr;
      DownloadLog("resume log not written: %d\n", static_cast<int>(GetLastError()));
      if (!log_.Delete()) return LogStuck();
    }
    // A fresh start keeps no byte of an older, longer file; a resumed one
    // keeps none past the file's end.
    const int64_t keep = records.empty() ? 0 : file_->size;
    if (onDisk > keep && !CutFile(file_->dataFile.get(), keep)) {
      DownloadLog("CreateFile error: %d\n", static_cast<int>(GetLastError()));
      return 0;
    }
    return 1;
  }

  // Runs every part to its end; true when every part completed.
  bool Run() {
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (i > 0 && job_->SleepUnlessStopped(static_cast<DWORD>(CurrentTestSettings().threadStartGapMs))) break;
      Start(slots_[i].get(), false);
    }
    while (!job_->StopRequested() && !AllFinished() && AnyRunning()) {
      job_->SleepUnlessStopped(kWaitLoopPauseMs);
      WaitForAnyEnd();
      if (job_->StopRequested()) break;
      for (size_t i = 0; i < slots_.size() && !job_->StopRequested(); ++i) {
        Slot& slot = *slots_[i];
        if (!slot.thread.valid() || WaitForSingleObject(slot.thread.get(), 0) != WAIT_OBJECT_0) continue;
        slot.thread.Reset();
        slot.part->startDelayMs = 0;
        if (slot.part->state != 0) {
          Restart(&slot);
          continue;
        }
        slot.finished = true;
        const int k = CurrentTestSettings().takeovers ? ChooseFor(i, false) : -1;
        DownloadLog("re: %d", k);
        if (k >= 0) {
          TakeOver(i, static_cast<size_t>(k));
          job_->SleepUnlessStopped(static_cast<DWORD>(std::max(CurrentTestSettings().takeoverPauseMs, 0)));
        }
      }
      RetryWaitingFinishers();
      RescueGivenUpParts();
    }
    job_->SignalEnded();
    EndThreads();
    bool complete = true;
    for (auto& slot : slots_) complete = complete && slot->part->done == slot->part->length;
    if (complete) {
      // Complete is success, even when a stop arrived after the last block.
      log_.Delete();
    } else if (!AnyRunning() && !job_->StopRequested()) {
      DownloadLog("no part can go on\n");
    }
    return complete;
  }

 private:
  struct Slot {
    std::unique_ptr<PartRecord> part;
    StopFlag partStop{0};
    base::OwnedHandle thread;
    int64_t doneAtStart = 0;
    int fruitless = 0;     // starts in a row that brought no byte
    bool finished = false;
    bool givenUp = false;  // not restarted on its mirror; waits for another mirror
    bool waitsForSpeeds = false;  // finished; looks for a part to take over once speeds are known
    Endpoint aimedAt;                 // the mirror the part was last pointed at (before any redirect)
    std::vector<Endpoint> failedOn;   // mirrors the part was given up on: never pointed at again
  };

  void Aim(Slot* slot, const Endpoint& e) {
    AimPart(slot->part.get(), e);
    slot->aimedAt = e;
  }

  // The part is not restarted on its mirror; it waits for another one. The
  // mirror it was pointed at and the one a redirect led it to are both out.
  void GiveUp(Slot* slot) {
    if (!slot->givenUp) DownloadLog("part %d gives up on %s\n", slot->part->partNumber, slot->part->host);
    slot->givenUp = true;
    for (const Endpoint& e : {slot->aimedAt, EndpointOf(*slot->part)}) {
      if (!Contains(slot->failedOn, e)) slot->failedOn.push_back(e);
    }
    base::CritSecHold hold(&slot->part->lock);
    slot->part->speed = 0;
    slot->part->speedKnown = true;
  }

  int LogStuck() {
    DownloadLog("resume log cannot be removed: %d\n", static_cast<int>(GetLastError()));
    return 0;
  }

  Slot& NewSlot() {
    auto slot = std::make_unique<Slot>();
    slot->part = std::make_unique<PartRecord>(*file_, &job_->stop, &job_->counters);
    slot->part->partStop = &slot->partStop;
    slot->part->blockSize = job_->blockSize;
    slots_.push_back(std::move(slot));
    return *slots_.back();
  }

  void AddToCounters(int64_t amount) {
    base::CritSecHold hold(&job_->counters.lock);
    job_->counters.block.done += amount;
  }

  // Starts the part's thread by its protocol (restart: after its delay).
  void Start(Slot* slot, bool restart) {
    PartRecord* part = slot->part.get();
    {
      base::CritSecHold hold(&part->lock);
      part->startTick = GetTickCount();
      part->doneAtStart = part->done;
      part->speed = 0;
      // A restarted part failed on its mirror: its speed counts as 0 during
      // its delay, so a finisher may take it over.
      part->speedKnown = restart;
      slot->doneAtStart = part->done;
    }
    part->startDelayMs = restart ? RestartDelayMs(part->protocol) : 0;
    LPTHREAD_START_ROUTINE proc = part->protocol == kProtoFtp ? FtpWorker : HttpWorkerN1;
    slot->thread.Reset(CreateThread(nullptr, 0, proc, part, 0, nullptr));
    if (!slot->thread.valid()) {
      DownloadLog("CreateThread error: %d\n", static_cast<int>(GetLastError()));
      GiveUp(slot);
    }
  }

  // A failed part starts again on its mirror, unless its recent starts all
  // brought nothing: then it waits for another mirror (RescueGivenUpParts).
  void Restart(Slot* slot) {
    slot->fruitless = slot->part->done == slot->doneAtStart ? slot->fruitless + 1 : 0;
    if (slot->fruitless >= kMaxFruitlessStarts) {
      GiveUp(slot);
      return;
    }
    Start(slot, true);
  }

  // A given-up part goes on at a mirror it was not given up on: the mirror of
  // a part that finished (it served this file) first, else any kept mirror,
  // whatever is left of the part. Without one it stays given up; the job
  // ends once no part runs.
  void RescueGivenUpParts() {
    for (size_t k = 0; k < slots_.size() && !job_->StopRequested(); ++k) {
      Slot& slot = *slots_[k];
      if (!slot.givenUp || slot.finished || slot.thread.valid()) continue;
      Endpoint to;
      if (!RescuerFor(slot, &to)) continue;
      DownloadLog("part %d goes on at %s:%d\n", slot.part->partNumber, to.host, to.port);
      MovePart(k, to);
    }
  }

  bool RescuerFor(const Slot& slot, Endpoint* out) const {
    for (const auto& other : slots_) {
      if (!other->finished) continue;
      const Endpoint e = EndpointOf(*other->part);
      if (Contains(slot.failedOn, e)) continue;
      *out = e;
      return true;
    }
    for (const Endpoint& e : endpoints_) {
      if (Contains(slot.failedOn, e)) continue;
      *out = e;
      return true;
    }
    return false;
  }

  // The takeover rule with part f as the finisher. again: f finished
  // earlier; its speed is the one measured then, and nothing is traced
  // unless it takes a part over. A finisher that found no candidate while
  // some part had no speed yet waits for those speeds (waitsForSpeeds).
  int ChooseFor(size_t f, bool again) {
    PartRecord* finisher = slots_[f]->part.get();
    double average = 0;
    {
      base::CritSecHold hold(&finisher->lock);
      if (!again) finisher->speed = SpeedSinceStart(*finisher);
      average = finisher->speed;
    }
    if (!again) DownloadLog("sp: %.2f", kTakeoverSpeedShare * average);
    std::vector<PartView> views;
    bool unmeasured = false;
    const Endpoint finisherAt = EndpointOf(*finisher);
    for (size_t j = 0; j < slots_.size(); ++j) {
      PartRecord* part = slots_[j]->part.get();
      const PartProgress progress = ReadPartProgress(part);
      if (!again) DownloadLog("sp id: %d, sp: %.2f", static_cast<int>(j), progress.speed);
      views.push_back(PartView{progress.done, part->length, progress.speed, progress.speedKnown,
                               Contains(slots_[j]->failedOn, finisherAt)});
      unmeasured = unmeasured || (!progress.speedKnown && progress.done + kTakeoverMinLeft < part->length);
    }
    const int k = ChooseTakeover(views, average, [](uint32_t bound) { return DownRandom(bound); });
    slots_[f]->waitsForSpeeds = k < 0 && unmeasured;
    return k;
  }

  // Finishers that wait for speeds look again, once per pass of the wait loop.
  void RetryWaitingFinishers() {
    for (size_t f = 0; f < slots_.size() && !job_->StopRequested(); ++f) {
      if (!slots_[f]->waitsForSpeeds) continue;
      const int k = ChooseFor(f, true);
      if (k < 0) continue;
      DownloadLog("re: %d", k);
      TakeOver(f, static_cast<size_t>(k));
      job_->SleepUnlessStopped(static_cast<DWORD>(std::max(CurrentTestSettings().takeoverPauseMs, 0)));
    }
  }

  bool AnyWaitsForSpeeds() const {
    for (const auto& slot : slots_) {
      if (slot->waitsForSpeeds) return true;
    }
    return false;
  }

  // Points part k at the finisher's endpoint (see MovePart).
  void TakeOver(size_t f, size_t k) { MovePart(k, EndpointOf(*slots_[f]->part)); }

  // Stops part k, points it at e and starts it again from its done. Only
  // this thread starts part threads, so k runs on one thread at a time.
  void MovePart(size_t k, const Endpoint& e) {
    Slot& slot = *slots_[k];
    PartRecord* part = slot.part.get();
    slot.partStop.fetch_add(1, std::memory_order_acq_rel);
    if (slot.thread.valid()) WaitForSingleObject(slot.thread.get(), INFINITE);
    slot.thread.Reset();
    slot.partStop.store(0, std::memory_order_release);
    if (part->done == part->length) {  // it completed while it was being stopped
      part->state = 0;
      slot.finished = true;
      return;
    }
    {
      // The endpoint's texts move the records behind this one: the whole log
      // is written again with the new texts.
      ResumeLogLockHold hold;
      Aim(&slot, e);
      if (log_.enabled()) log_.RewriteLocked();
    }
    slot.fruitless = 0;
    slot.givenUp = false;
    part->state = -1;
    Start(&slot, false);
  }

  bool AllFinished() const {
    for (const auto& slot : slots_) {
      if (!slot->finished) return false;
    }
    return true;
  }

  bool AnyRunning() const {
    for (const auto& slot : slots_) {
      if (slot->thread.valid()) return true;
    }
    return false;
  }

  // Waits until a part thread ends, the job is stopped, or a pause passes.
  void WaitForAnyEnd() {
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    handles[count++] = job_->stopEvent.get();
    for (const auto& slot : slots_) {
      if (count == MAXIMUM_WAIT_OBJECTS) break;
      if (slot->thread.valid()) handles[count++] = slot->thread.get();
    }
    const bool wake = count == MAXIMUM_WAIT_OBJECTS || AnyWaitsForSpeeds();
    WaitForMultipleObjects(count, handles, FALSE, wake ? kWaitLoopPauseMs : INFINITE);
  }

  void EndThreads() {
    for (auto& slot : slots_) {
      if (!slot->thread.valid()) continue;
      if (!job_->StopRequested()) slot->partStop.fetch_add(1, std::memory_order_acq_rel);
      WaitForSingleObject(slot->thread.get(), INFINITE);
      slot->thread.Reset();
    }
  }

  CDownBase* job_;
  FileRecord* file_;
  MirrorResumeLog log_;
  std::vector<Endpoint> endpoints_;  // this call's kept mirrors
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace

int CDownN1::DownloadWorkerN1(HWND progressWindow, UINT periodMs) {
  if (files.empty() || files.front()->mirrors.empty() || files.front()->size <= 0) return kDownFailed;
  FileRecord* file = files.front().get();
  RecordFilesCloser closeOnEveryRoad(files);
  const std::vector<Endpoint> endpoints = SplitMirrors(file->mirrors);
  if (endpoints.empty()) return kDownFailed;
  filesPerPass = threadSlots = static_cast<int32_t>(endpoints.size());
  {
    base::CritSecHold hold(&counters.lock);
    counters.block.total = file->size;
    counters.block.done = 0;
  }
  const std::string outputPath = std::string(file->folder) + file->localName;
  DownloadLog("%s", outputPath.c_str());
  // A replaced output starts empty: the resume log's parts then no longer
  // find their bytes on disk, and the file starts again from byte 0.
  base::Opened opened = base::Opened::kFailed;
  file->dataFile.Reset(OpenJobFile(file->localName, base::WriteOpen::kReuse,
                                   base::WriteAccess{GENERIC_WRITE | GENERIC_READ, 0,
                                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED},
                                   &opened));
  if (!file->dataFile.valid()) {
    DownloadLog("CreateFile error: %d\n", static_cast<int>(GetLastError()));
    return kDownFailed;
  }
  if (progressWindow) {
    {
      base::CritSecHold hold(&counters.lock);
      counters.block.running = 1;
    }
    if (!timer.Start(progressWindow, periodMs)) return kDownFailed;
  }

  bool complete = false;
  {
    MirrorParts parts(this, file);
    const int prepared = parts.Prepare(endpoints);
    if (prepared == 2) {
      timer.Stop();
      DownloadLog("has down\n");
      return kDownComplete;
    }
    if (prepared == 1) {
      if (progressWindow) {
        base::CritSecHold hold(&counters.lock);
        counters.block.percent =
            static_cast<int32_t>(static_cast<double>(counters.block.done) / static_cast<double>(file->size) * 100);
      }
      complete = parts.Run();
    }
  }
  SignalEnded();
  if (progressWindow) {
    timer.Stop();
    timer.SendLast(complete, 0);
  }
  closeOnEveryRoad.CloseNow();
  DownloadLog("quit\n");
  return complete ? kDownComplete : kDownFailed;
}

}  // namespace down
