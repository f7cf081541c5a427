// The list download: setup (naming, size queries) and the worker that fetches
// the files one after another, a large file over two connections, into
// ".hv!" data files with ".hv$" progress files, and moves them into place
// only when the whole list completed.
#include <windows.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/bounded_copy.h"
#include "base/handles.h"
#include "down_job.h"
#include "download/base_url.h"
#include "download/file_helpers.h"
#include "download/http_client.h"
#include "download/test_settings.h"
#include "download/trace.h"
#include "list_download.h"
#include "naming.h"
#include "open_file.h"

namespace down {

namespace {

constexpr size_t kUrlMax = 1023;              // longest URL text a record can hold
constexpr const char kDataSuffix[] = ".hv!";
constexpr const char kProgressSuffix[] = ".hv$";

int RestartDelayMs() { return CurrentTestSettings().partRestartDelayMs; }
int ThreadGapMs() { return CurrentTestSettings().threadStartGapMs; }
int WaitLoopPauseMs() { return CurrentTestSettings().waitLoopPauseMs; }

constexpr base::WriteAccess kDataFileAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED};
constexpr base::WriteAccess kProgressFileAccess{GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL};

// Where part i (0 or 1) of a two-part file of size bytes starts.
int64_t PartStart(int64_t size, int i) { return i == 0 ? 0 : size / 2; }

// A slot claims bytes only as far as the data file holds them: a crash or a
// full disk between a slot's write and its data's leaves a slot ahead of the
// data, whose part is then fetched again from the data's end. False when a
// slot could not be read or corrected.
bool TrimSlotsToData(FileRecord* record) {
  const int64_t onDisk = FileLength(record->dataFile.get());
  for (int i = 0; i < 2; ++i) {
    int64_t done = 0;
    if (!GetDownloadSize(record->progressFile.get(), 1 + i, &done)) return false;
    const int64_t held = onDisk - PartStart(record->size, i);
    if (done <= held) continue;
    if (!SetDownloadSize(record->progressFile.get(), 1 + i, held > 0 ? held : 0)) return false;
  }
  return true;
}

// A one-part file whose progress file holds the mark of unconfirmed bytes (a
// job ended during an answer that shows only at its end whether it was the
// file's): the data file is cut back to the bytes confirmed before that
// answer, and the mark cleared. False when that could not be done.
bool CutUnconfirmedBytes(FileRecord* record) {
  HANDLE progress = record->progressFile.get();
  int64_t mark = 0;
  int64_t confirmed = 0;
  if (!GetDownloadSize(progress, kUnconfirmedMarkSlot, &mark)) return false;
  if (mark == 0) return true;
  if (!GetDownloadSize(progress, kConfirmedSlot, &confirmed)) return false;
  const int64_t onDisk = FileLength(record->dataFile.get());
  if (onDisk < 0) return false;
  const int64_t keep = confirmed < 0 ? 0 : std::min(confirmed, onDisk);
  DownloadLog("unconfirmed bytes cut: %" PRId64 " of %" PRId64 "\n", onDisk - keep, onDisk);
  // The mark goes only once the data file holds nothing past the bytes confirmed.
  return CutFile(record->dataFile.get(), keep) && SetDownloadSize(progress, kUnconfirmedMarkSlot, 0) &&
         SetDownloadSize(progress, kConfirmedSlot, 0);
}

void CloseRecordFiles(FileRecord* record) {
  record->dataFile.Reset();
  record->progressFile.Reset();
}

// Reads the first slot straight from the file: true when 8 bytes were there.
bool ReadRecordedSize(HANDLE progressFile, int64_t* size) {
  unsigned char bytes[8] = {};
  DWORD got = 0;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(progressFile, zero, nullptr, FILE_BEGIN)) return false;
  if (!ReadFile(progressFile, bytes, sizeof bytes, &got, nullptr) || got != sizeof bytes) return false;
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  *size = static_cast<int64_t>(value);
  return true;
}

// Splits the list into its URLs: every text before a "\r\n", then a non-empty rest.
std::vector<std::string> SplitList(const char* urls) {
  std::vector<std::string> entries;
  const char* cursor = urls;
  for (;;) {
    const char* end = std::strstr(cursor, "\r\n");
    if (!end) {
      if (*cursor) entries.emplace_back(cursor);
      break;
    }
    entries.emplace_back(cursor, static_cast<size_t>(end - cursor));
    cursor = end + 2;
  }
  return entries;
}

// The parts of one file and their connection threads for one pass.
class PartSet {
 public:
  PartSet(CDownBase* job, FileRecord* record, bool keepsPartFiles)
      : job_(job), record_(record), keepsPartFiles_(keepsPartFiles) {}
  ~PartSet() { EndThreads(); }
  PartSet(const PartSet&) = delete;
  PartSet& operator=(const PartSet&) = delete;

  // Runs the pass; true when every part completed.
  bool Run() {
    if (!MakeParts()) return false;
    for (size_t i = 0; i < slots_.size() && !failed_; ++i) {
      if (i > 0 && job_->SleepUnlessStopped(static_cast<DWORD>(ThreadGapMs()))) break;
      Start(&slots_[i]);
    }
    if (slots_.size() == 1) job_->SleepUnlessStopped(static_cast<DWORD>(ThreadGapMs()));
    while (!failed_ && !AllFinished() && !job_->StopRequested()) {
      job_->SleepUnlessStopped(static_cast<DWORD>(WaitLoopPauseMs()));
      if (!WaitForAnyEnd()) break;
      for (Slot& slot : slots_) {
        if (failed_ || job_->StopRequested()) break;
        if (slot.finished || !slot.thread.valid() || WaitForSingleObject(slot.thread.get(), 0) != WAIT_OBJECT_0)
          continue;
        slot.thread.Reset();
        if (slot.part->state == 0) {
          slot.finished = true;
          continue;
        }
        // Only attempts that brought no byte count toward giving up.
        slot.fruitlessTries = slot.part->done > slot.part->doneAtStart ? 0 : slot.fruitlessTries + 1;
        if (slot.fruitlessTries >= kMaxFruitlessTries) {
          DownloadLog("part fail: %s\n", record_->localName);
          failed_ = true;
          break;
        }
        if (job_->SleepUnlessStopped(static_cast<DWORD>(RestartDelayMs()))) break;
        Start(&slot);
      }
    }
    job_->SignalEnded();
    EndThreads();
    if (failed_ || job_->StopRequested()) return false;
    for (const Slot& slot : slots_) {
      if (slot.part->done != slot.part->length) return false;
    }
    return true;
  }

 private:
  struct Slot {
    std::unique_ptr<PartRecord> part;
    base::OwnedHandle thread;
    int fruitlessTries = 0;  // attempts in a row that ended without a byte
    bool finished = false;
  };

  bool MakeParts() {
    const int64_t size = record_->size;
    if (size >= kTwoPartMin) {
      for (int i = 0; i < 2; ++i) {
        Slot slot;
        slot.part = NewPart();
        slot.part->start = PartStart(size, i);
        slot.part->length = (i == 0 ? PartStart(size, 1) : size) - slot.part->start;
        slot.part->slotFlag = keepsPartFiles_;  // without a progress file the part resumes in memory only
        slot.part->slotIndex = i;
        slots_.push_back(std::move(slot));
      }
      return true;
    }
    Slot slot;
    slot.part = NewPart();
    slot.part->length = size;
    // The bytes already on disk count as done, for the part and the counters.
    int64_t onDisk = FileLength(record_->dataFile.get());
    if (onDisk < 0) onDisk = 0;
    slot.part->done = onDisk < size ? onDisk : size;
    CountBytes(static_cast<int32_t>(slot.part->done), &job_->counters);
    slots_.push_back(std::move(slot));
    return true;
  }

  std::unique_ptr<PartRecord> NewPart() {
    auto part = std::make_unique<PartRecord>(*record_, &passStop_, &job_->counters);
    part->blockSize = job_->blockSize;
    return part;
  }

  void Start(Slot* slot) {
    slot->thread.Reset(CreateThread(nullptr, 0, HttpWorkerNN, slot->part.get(), 0, nullptr));
    if (!slot->thread.valid()) {
      DownloadLog("CreateThread error: %d\n", static_cast<int>(GetLastError()));
      failed_ = true;
    }
  }

  bool AllFinished() const {
    for (const Slot& slot : slots_) {
      if (!slot.finished) return false;
    }
    return true;
  }

  // Waits until a thread of the pass ends or the job is stopped; false on a stop.
  bool WaitForAnyEnd() {
    HANDLE handles[3];
    DWORD count = 0;
    for (const Slot& slot : slots_) {
      if (!slot.finished && slot.thread.valid()) handles[count++] = slot.thread.get();
    }
    handles[count++] = job_->stopEvent.get();
    WaitForMultipleObjects(count, handles, FALSE, INFINITE);
    return !job_->StopRequested();
  }

  // Raises the pass's stop flag (the part threads poll it) and waits for them.
  void EndThreads() {
    passStop_.fetch_add(1, std::memory_order_acq_rel);
    for (Slot& slot : slots_) {
      if (slot.thread.valid()) WaitForSingleObject(slot.thread.get(), INFINITE);
      slot.thread.Reset();
    }
  }

  CDownBase* job_;
  FileRecord* record_;
  const bool keepsPartFiles_;
  // The part threads' stop flag: raised when the job is stopped or when the
  // pass has failed, so a sibling part does not go on for a lost cause.
  StopFlag passStop_{0};
  std::vector<Slot> slots_;
  bool failed_ = false;
};

}  // namespace

int CDownNN::Setup(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs) {
  std::string folderText;
  if (!CheckJobArguments(urls, folder, id, &folderText)) return kDownFailed;
  // A link among the job's folders: no file can be written there safely.
  if (!PrepareWriteFolder(folderText)) return kDownDataFileError;

  // Every URL is named before any is fetched: a URL that cannot be named
  // safely inside the folder fails the whole job, so no file is written for a
  // list that would otherwise be reported complete without it.
  const std::vector<std::string> urlList = SplitList(urls);
  const std::vector<std::wstring> bases = AcceptedBaseUrls();
  std::vector<std::unique_ptr<FileRecord>> records;
  for (const std::string& url : urlList) {
    std::string name;
    const bool named = url.size() <= kUrlMax && LocalNameFor(url.c_str(), policy_.naming, bases, &name);
    auto record = std::make_unique<FileRecord>();
    if (!named || !base::CopyInto<char>(record->localName, name) || !base::CopyInto<char>(record->folder, folderText) ||
        !base::CopyInto<char>(record->finalPath, folderText + name) ||
        !base::CopyInto<char>(record->dataPath, folderText + name + kDataSuffix) ||
        !base::CopyInto<char>(record->progressPath, folderText + name + kProgressSuffix)) {
      DownloadLog("%s", policy_.urlRefusedText);
      return kDownFailed;
    }
    if (!SplitHttpUrl(url.c_str(), record->host, &record->port, record->path)) {
      DownloadLog("SplitHttpUrl error\n");
      return kDownFailed;
    }
    record->mirrors.push_back(url);
    records.push_back(std::move(record));
  }

  for (auto& record : records) {
    if (StopRequested()) break;
    record->size = GetUrlListSize(record->mirrors.front().c_str(), &stop);
  }
  if (StopRequested()) return kDownFailed;  // the entry point reports the stop
  files = std::move(records);
  return DownloadWorkerNN(progressWindow, periodMs);
}

// Opens (or creates) a record's data and progress files. Returns 1 when ready,
// or the job's result when the job must end (2: data file, 0: progress file).
int CDownNN::OpenRecordFiles(FileRecord* record) {
  const std::string dataName = std::string(record->localName) + kDataSuffix;
  const std::string progressName = std::string(record->localName) + kProgressSuffix;
  base::Opened dataOpened = base::Opened::kFailed;
  record->dataFile.Reset(OpenJobFile(dataName, base::WriteOpen::kReuse, kDataFileAccess, &dataOpened));
  if (!record->dataFile.valid()) {
    DownloadLog("CreateFile error: %d\n", static_cast<int>(GetLastError()));
    return kDownDataFileError;
  }
  // Only a plain data file of its own holds bytes of an earlier attempt.
  const bool dataFileExisted = dataOpened == base::Opened::kReused;
  base::Opened progressOpened = base::Opened::kFailed;
  record->progressFile.Reset(
      OpenJobFile(progressName, base::WriteOpen::kReuse, kProgressFileAccess, &progressOpened));
  if (!record->progressFile.valid()) {
    DownloadLog("CreateFile error: %d\n", static_cast<int>(GetLastError()));
    return kDownFailed;
  }
  int64_t recorded = 0;
  const bool hasRecord = ReadRecordedSize(record->progressFile.get(), &recorded);
  if (!hasRecord || recorded != record->size || !dataFileExisted) {
    // No trustworthy record of what the data file holds (a new progress file,
    // one written for another size, or slots left without their data file):
    // the file starts again from byte 0.
    if (hasRecord) {
      record->progressFile.Reset();  // closed before it is opened again: it is not shared for writing
      record->progressFile.Reset(
          OpenJobFile(progressName, base::WriteOpen::kFresh, kProgressFileAccess, &progressOpened));
      if (!record->progressFile.valid()) {
        DownloadLog("CreateFile error: %d\n", static_cast<int>(GetLastError()));
        return kDownFailed;
      }
    }
    // Slots or bytes left behind would count as done: the file cannot start
    // again from 0 unless both are cleared.
    bool cleared = true;
    for (int slot = 1; slot < kProgressSlots; ++slot) {
      cleared = SetDownloadSize(record->progressFile.get(), slot, 0) && cleared;
    }
    if (!cleared || !CutFile(record->dataFile.get(), 0)) {
      DownloadLog("restart from 0 failed: %d\n", static_cast<int>(GetLastError()));
      return kDownFailed;
    }
  } else if (record->size >= kTwoPartMin ? !TrimSlotsToData(record) : !CutUnconfirmedBytes(record)) {
    DownloadLog("slot check failed: %d\n", static_cast<int>(GetLastError()));
    return kDownFailed;
  }
  SetDownloadSize(record->progressFile.get(), 0, record->size);
  return 1;
}

int CDownNN::CreateFinalFile(FileRecord* record) {
  base::Opened opened = base::Opened::kFailed;
  record->dataFile.Reset(OpenJobFile(record->localName, base::WriteOpen::kFresh, kDataFileAccess, &opened));
  if (!record->dataFile.valid()) {
    DownloadLog("CreateFile error: %d\n", static_cast<int>(GetLastError()));
    return kDownFailed;
  }
  DownloadLog("%s", record->finalPath);
  return 1;
}

int CDownNN::DownloadWorkerNN(HWND progressWindow, UINT periodMs) {
  if (files.empty()) return kDownFailed;
  RecordFilesCloser closeOnEveryRoad(files);

  // First pass: totals, files already in place, data and progress files.
  int64_t total = 0;
  for (auto& record : files) {
    if (record->size > 0) total += record->size;
  }
  {
    base::CritSecHold hold(&counters.lock);
    counters.block.total = total;
    counters.block.done = 0;
  }

  for (auto& record : files) {
    if (!policy_.keepsPartFiles) {
      // Every file is created empty under its final name before any transfer.
      const int created = CreateFinalFile(record.get());
      if (created != 1) return created;
      continue;
    }
    // A failed size query says nothing about a file already in place: it is
    // left alone, and the pass for it fails.
    if (record->size < 0) continue;
    // Only a plain file of its own counts as in place; a link there (to a
    // file of any length) is removed as a link, never followed.
    if (writeFolder.PlainFileLength(record->localName) == record->size) {
      record->state = 1;
      continue;
    }
    writeFolder.Remove(std::string(record->localName));
    const int opened = OpenRecordFiles(record.get());
    if (opened != 1) return opened;
  }

  if (progressWindow) {
    {
      base::CritSecHold hold(&counters.lock);
      counters.block.running = 1;
    }
    if (!timer.Start(progressWindow, periodMs)) return kDownFailed;
  }

  bool allComplete = true;
  for (auto& record : files) {
    if (StopRequested() || !allComplete) break;
    allComplete = RunPass(record.get());
  }
  // Left the transfer loop: NN_Stop may go on. Set before the timer is
  // stopped, since NN_Stop may run on the progress window's thread, which
  // cannot take a tick's message while it waits.
  SignalEnded();
  const bool stopped = StopRequested();
  const bool completed = allComplete && !stopped;

  if (progressWindow) {
    timer.Stop();
    // Without part files the last message carries no tag.
    timer.SendLast(completed, policy_.keepsPartFiles ? kDownProgressTag : 0);
  }

  if (!policy_.keepsPartFiles) {
    closeOnEveryRoad.CloseNow();
    DownloadLog("quit\n");
    return completed ? kDownComplete : kDownFailed;
  }
  const bool placed = completed && PlaceDataFiles();
  closeOnEveryRoad.CloseNow();  // a stopped or failed job's files too: the same job may start again at once
  DownloadLog("quit\n");
  return placed ? kDownComplete : kDownFailed;
}

bool CDownNN::PlaceDataFiles() {
  bool placed = true;
  std::vector<bool> cut(files.size(), false);
  for (size_t i = 0; i < files.size(); ++i) {
    FileRecord* record = files[i].get();
    // The data file holds exactly the file: surplus bytes of an earlier,
    // longer attempt are cut off before it takes the final name.
    if (record->state != 1) cut[i] = CutFile(record->dataFile.get(), record->size);
    CloseRecordFiles(record);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    FileRecord* record = files[i].get();
    if (record->state == 1) continue;
    // The data file must still be the plain file the job wrote: a link
    // swapped in since would carry its target into the final name.
    const bool stillPlain = writeFolder.PlainFileLength(std::string(record->localName) + kDataSuffix) >= 0;
    if (!cut[i] || !stillPlain || !writeFolder.Rename(std::string(record->localName) + kDataSuffix, std::string(record->localName), false)) {
      DownloadLog("MoveFile error: %d\n", static_cast<int>(GetLastError()));
      placed = false;
      continue;  // the progress file stays: the next job finds the data complete
    }
    writeFolder.Remove(std::string(record->localName) + kProgressSuffix);
  }
  return placed;
}

bool CDownNN::RunPass(FileRecord* record) {
  ResetEvent(event.get());
  if (record->state == 1) {
    {
      base::CritSecHold hold(&counters.lock);
      counters.block.done += record->size;
    }
    return true;
  }
  if (record->size < 0) return false;
  {
    // The observer learns which file the counts are for.
    base::CritSecHold hold(&counters.lock);
    base::CopyInto<char>(counters.localName, std::string(record->localName));
    counters.observer = policy_.progressObserver;
    counters.observerContext = progressContext_;
  }
  if (!policy_.keepsPartFiles && record->size >= kTwoPartMin) {
    // Trace of a file fetched over two connections; the password is not written.
    DownloadLog("%d, %s, %s, %s, %s, %s, %s, %d", static_cast<int>(record->size), record->localName, record->folder,
                record->host, record->path, record->user, record->password[0] ? "***" : "", record->port);
  }

  PartSet set(this, record, policy_.keepsPartFiles);
  const bool result = set.Run();
  SignalEnded();
  return result;
}

}  // namespace down
