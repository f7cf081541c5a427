/*
 * Sets up the records that a job's worker and its part threads share, and the stop and argument
 * handling common to both job kinds. Each FileRecord takes the next process-wide number. A
 * PartRecord copies its file's size, port and texts, and borrows the file's handles and progress
 * lock, so the FileRecord must outlive its parts. Part threads report bytes through CountBytes
 * into the job's LockedProgress. RequestStop raises the stop counter and signals stopEvent, which
 * wakes SleepUnlessStopped early. A job calls CheckJobArguments, then PrepareWriteFolder, before
 * OpenJobFile can open anything.
 */
#include "job.h"

#include <atomic>
#include <cstring>

#include "base/bounded_copy.h"
#include "base/handles.h"
#include "down_job.h"
#include "download/file_helpers.h"
#include "download/trace.h"

namespace down {

namespace {

// Process-wide numbers of file and part records (trace lines name them).
std::atomic<int32_t> g_fileNumbers{0};
std::atomic<int32_t> g_partNumbers{0};

}  // namespace

LockedProgress::LockedProgress() {
  // A total of -1 means the size is not known yet; the list worker later sets the sum of the known
  // file sizes.
  block.total = -1;
  InitializeCriticalSection(&lock);
}

LockedProgress::~LockedProgress() { DeleteCriticalSection(&lock); }

void CountBytes(int32_t amount, void* context) {
  auto* counters = static_cast<LockedProgress*>(context);
  if (!counters) return;
  base::CritSecHold hold(&counters->lock);
  counters->block.done += amount;
  // The observer runs while counters->lock is still held, so each call gets a done and total that
  // belong together.
  if (counters->observer && counters->observerContext) {
    counters->observer(counters->observerContext, counters->localName, counters->block.done, counters->block.total);
  }
}

FileRecord::FileRecord() : number(++g_fileNumbers) { InitializeCriticalSection(&progressLock); }

FileRecord::~FileRecord() {
  DeleteCriticalSection(&progressLock);
}

// The lock is taken from a const FileRecord, so the const is cast away; the parts lock it while
// they rewrite progressFile.
PartRecord::PartRecord(const FileRecord& file, const StopFlag* jobStop, LockedProgress* jobCounters)
    : stop(jobStop),
      fileNumber(file.number),
      partNumber(++g_partNumbers),
      fileSize(file.size),
      port(file.port),
      counters(jobCounters),
      dataFile(file.dataFile.get()),
      progressFile(file.progressFile.get()),
      progressLock(const_cast<CRITICAL_SECTION*>(&file.progressLock)) {
  base::CopyText(host, file.host);
  base::CopyText(path, file.path);
  base::CopyText(user, file.user);
  base::CopyText(password, file.password);
  InitializeCriticalSection(&lock);
}

PartRecord::~PartRecord() { DeleteCriticalSection(&lock); }

// Both events are manual-reset and start unsignalled, so once a stop is signalled, every later
// wait returns at once.
CDownBase::CDownBase(int32_t id)
    : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      id_(id) {}

CDownBase::~CDownBase() {
  // The timer reads the counters and the message block: stop it before they go.
  timer.Stop();
}

void CDownBase::RequestStop() {
  stop.fetch_add(1, std::memory_order_acq_rel);
  SetEvent(stopEvent.get());
}

bool CDownBase::SleepUnlessStopped(DWORD ms) const {
  if (StopRequested()) return true;
  // With ms 0 this only checks the flag. After RequestStop, a call of SleepUnlessStopped(500)
  // returns true at once.
  if (ms > 0) WaitForSingleObject(stopEvent.get(), ms);
  return StopRequested();
}

CDownNN::CDownNN(int32_t id, const DownPolicy& policy, void* progressContext)
    : CDownBase(id), policy_(policy), progressContext_(progressContext) {
  kind = kJobList;
  // Two parts per file and two thread slots, to match the one or two parts a pass makes for a
  // file.
  partsPerFile = 2;
  threadSlots = 2;
  filesPerPass = 1;
  threads.resize(2);
}

CDownN1::CDownN1(int32_t id, const DownPolicy& policy) : CDownBase(id), policy_(policy) {
  kind = kJobMirror;
  partsPerFile = 1;
}

bool CDownBase::CheckJobArguments(const char* urls, const char* folder, int id, std::string* folderText) {
  {
    base::CritSecHold hold(&counters.lock);
    // The id is stored even when the arguments are refused.
    counters.block.id = id;
  }
  if (!urls || !folder) {
    DownloadLog("input null\n");
    return false;
  }
  if (!*folder) {
    DownloadLog("input szPath error\n");
    return false;
  }
  *folderText = folder;
  // For example, "C:\dl" becomes "C:\dl\".
  if (!EndsWithPathSeparator(*folderText)) *folderText += '\\';
  // Below a given top folder, the folders are made one at a time by
  // PrepareWriteFolder, which never makes one inside a link.
  std::string made = topFolder.empty() ? *folderText : topFolder;
  if (!EndsWithPathSeparator(made)) made += '\\';
  // The buffers hold kTextMax (260) chars including the terminator, so a folder of 260 or more
  // chars is refused.
  if (folderText->size() >= kTextMax || !JudgeDir(made.c_str())) {
    DownloadLog("JudgeDir error\n");
    return false;
  }
  // A list with no "\r\n" is refused, even if it holds one whole URL.
  if (!std::strstr(urls, "\r\n")) {
    DownloadLog("no find \\r\\n\n");
    return false;
  }
  return true;
}

bool CDownBase::PrepareWriteFolder(const std::string& folderText) {
  if (writeFolder.Prepare(topFolder, folderText)) return true;
  const DWORD error = GetLastError();
  if (error == base::kLinkOnTheWay) {
    DownloadLog("link in place of a folder, nothing written through it: %s\n", folderText.c_str());
  } else {
    DownloadLog("CreateFile error: %d\n", static_cast<int>(error));
  }
  return false;
}

HANDLE CDownBase::OpenJobFile(const std::string& name, base::WriteOpen how, const base::WriteAccess& access,
                              base::Opened* opened) const {
  HANDLE file = writeFolder.Open(name, how, access, opened);
  // The handle is still returned; the replacement is only logged.
  if (*opened == base::Opened::kReplaced) DownloadLog("link or shared file replaced: %s\n", name.c_str());
  return file;
}

}  // namespace down
