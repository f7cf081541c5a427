// Download jobs and the records their workers and connection threads share.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/handles.h"
#include "download/down_api.h"
#include "download/http_client.h"
#include "download/stop_flag.h"

namespace down {

constexpr int kBlockSize = 204800;  // most bytes one RecvN gathers before one positioned write
constexpr size_t kTextMax = 260;    // name, folder, path, user and password buffers

enum JobKind : int32_t { kJobNone = 0, kJobMirror = 1, kJobList = 2 };

// Progress counters or message block, each with its own lock.
struct LockedProgress {
  DownProgress block{};
  CRITICAL_SECTION lock;
  // The file being fetched and the observer told of each count (counters
  // only; set by the worker before each file, under lock).
  char localName[kTextMax] = {};
  void* observerContext = nullptr;
  void (*observer)(void* context, const char* localName, int64_t done, int64_t total) = nullptr;
  LockedProgress();
  ~LockedProgress();
  LockedProgress(const LockedProgress&) = delete;
  LockedProgress& operator=(const LockedProgress&) = delete;
};

// Byte counter fed by the connection threads: adds amount to counters->block.done
// under counters->lock. context is the job's LockedProgress counters.
void CountBytes(int32_t amount, void* context);

// One file of a job.
struct FileRecord {
  int32_t state = -1;  // 1 when the final file was found complete
  int32_t number = 0;  // process-wide counter
  int64_t size = 0;    // remote size; -1 when the size query failed
  char localName[kTextMax] = {};
  char folder[kTextMax] = {};   // ends with a separator
  char host[kHostMax] = {};
  char path[kPathMax] = {};     // begins with a slash
  char user[kTextMax] = {};
  char password[kTextMax] = {};
  char finalPath[kTextMax] = {};
  char dataPath[kTextMax] = {};      // final path + ".hv!"
  char progressPath[kTextMax] = {};  // final path + ".hv$"
  int32_t port = 0;
  base::OwnedHandle dataFile;
  base::OwnedHandle progressFile;
  std::vector<std::string> mirrors;
  // Serialises the read-modify-write cycles on progressFile and orders them
  // after the data they describe is flushed.
  CRITICAL_SECTION progressLock;

  FileRecord();  // takes the next number
  ~FileRecord();
  FileRecord(const FileRecord&) = delete;
  FileRecord& operator=(const FileRecord&) = delete;
};

// Closes the data and progress files of every record in files when it goes.
// A worker holds one for its whole run, declared before anything that starts
// part threads (so they have ended by then): every road out of the worker,
// done, failed or stopped, closes the files the job opened, and the same job
// can start again at once, even while an NN_Stop still holds the ended job.
class RecordFilesCloser {
 public:
  explicit RecordFilesCloser(std::vector<std::unique_ptr<FileRecord>>& files) : files_(files) {}
  ~RecordFilesCloser() { CloseNow(); }
  // Closes them before the worker's last trace line. Precondition: no part
  // thread runs.
  void CloseNow() {
    for (auto& record : files_) {
      record->dataFile.Reset();
      record->progressFile.Reset();
    }
  }
  RecordFilesCloser(const RecordFilesCloser&) = delete;
  RecordFilesCloser& operator=(const RecordFilesCloser&) = delete;

 private:
  std::vector<std::unique_ptr<FileRecord>>& files_;
};

struct PartRecord;

// Where a part thread records its progress besides the counters (the mirror
// job's resume log). Called on the part's thread; see each operation for locks.
class PartProgressSink {
 public:
  // Records done for part; the data up to done is already flushed to disk.
  virtual void SaveDone(PartRecord* part, int64_t done) = 0;
  // Points part at a new endpoint after a redirect (host, port and path
  // change together, so the records stay consistent).
  virtual void Reaim(PartRecord* part, const char* host, int port, const char* path) = 0;

 protected:
  ~PartProgressSink() = default;
};

// One connection's share of a file.
struct PartRecord {
  int32_t state = -1;     // 0 when done == length
  int32_t protocol = 0;   // 1 http, 2 ftp (mirror job); 0 list job (http)
  const StopFlag* stop = nullptr;      // the job's
  const StopFlag* partStop = nullptr;  // this part only (mirror takeover)
  int32_t fileNumber = 0;
  int32_t partNumber = 0;  // process-wide counter
  int32_t logOffset = 0;   // mirror resume log; 0 none
  int64_t fileSize = 0;   // the file's size as the job recorded it
  int64_t start = 0;
  int64_t length = 0;
  int64_t done = 0;  // written by the part's thread under lock (another thread may read it)
  char host[kHostMax] = {};
  char path[kPathMax] = {};
  char user[kTextMax] = {};
  char password[kTextMax] = {};
  int32_t port = 0;
  LockedProgress* counters = nullptr;  // the job's progress counters (byte counter context)
  HANDLE dataFile = INVALID_HANDLE_VALUE;      // not owned
  HANDLE progressFile = INVALID_HANDLE_VALUE;  // not owned
  CRITICAL_SECTION* progressLock = nullptr;    // the file record's
  int32_t blockSize = kBlockSize;
  void (*byteCallback)(int32_t, void*) = CountBytes;
  HANDLE resumeLog = INVALID_HANDLE_VALUE;
  int32_t startDelayMs = 0;
  double speed = 0;        // mirror job, under lock
  // Mirror job, under lock: false while a part started afresh (or re-aimed)
  // has no measured speed yet (still connecting or logging in, or its body
  // began less than half a second and a block ago): it is no takeover
  // candidate yet.
  bool speedKnown = true;
  CRITICAL_SECTION lock;   // guards done and speed
  PartProgressSink* progressSink = nullptr;  // mirror job: the resume log
  int64_t loggedDone = 0;  // done as the progress sink last recorded it
  uint32_t startTick = 0;
  int64_t doneAtStart = 0;
  bool slotFlag = false;   // list job, two-part file: progress kept in slot 1 + slotIndex
  int32_t slotIndex = -1;
  bool resumeCounted = false;  // the slot's bytes were added to the counters (once per part, not per restart)

  // Initialised from a file record: size, texts, port, handles, the job's stop flag and counters.
  PartRecord(const FileRecord& file, const StopFlag* jobStop, LockedProgress* jobCounters);
  ~PartRecord();
  PartRecord(const PartRecord&) = delete;
  PartRecord& operator=(const PartRecord&) = delete;
};

// Thread procedures of the http part threads: take a PartRecord*, return its state.
DWORD WINAPI HttpWorkerNN(void* part);
DWORD WINAPI HttpWorkerN1(void* part);
// The ftp part thread of the mirror download (same contract).
DWORD WINAPI FtpWorker(void* part);

// done and speed of part, read together under its lock.
struct PartProgress {
  int64_t done;
  double speed;
  bool speedKnown;
};
PartProgress ReadPartProgress(PartRecord* part);
// Bytes per millisecond since the part's thread last started. Precondition:
// the part's lock is held, or the caller is the part's thread.
double SpeedSinceStart(const PartRecord& part);

// Progress file (".hv$"): six little-endian int64 slots, 48 bytes.
constexpr int kProgressSlots = 6;
constexpr DWORD kProgressFileSize = 48;
bool GetDownloadSize(HANDLE progressFile, int slot, int64_t* out);
bool SetDownloadSize(HANDLE progressFile, int slot, int64_t value);
// A one-part file's progress is its data file's length, and its progress file
// keeps slot 0 only, except while an answer whose bytes show only at its end
// whether they are the file's is written into the data file: then slot 1
// holds the bytes confirmed before it and slot 3 is non-zero (set, and on
// disk, before the first such byte is written). A job that opens the files
// with slot 3 set cuts the data file back to slot 1. Files of an older
// version of the library hold 0 there, and keep their meaning.
constexpr int kConfirmedSlot = 1;
constexpr int kUnconfirmedMarkSlot = 3;

}  // namespace down
