// The launcher's side of the archive engine: the total unpacked size of an
// archive, and the extraction of an archive into a folder, through
// ZrCompress.dll (or 7z.dll) loaded from the launcher's folder for each call.
#pragma once

#include <cstdint>
#include <memory>

#include "launcher/sevenzip_callback.h"

namespace base {
class WriteFolder;
}

// Results of both entry operations.
enum ArchiveClientCode : int {
  kArchiveOk = 0,
  kArchiveMissingArgument = 1,  // a path or the out argument is missing
  kArchiveNoEngine = 2,         // neither engine library loads from the launcher's folder
  kArchiveNoHandler = 3,        // no CreateObject, or a format handler cannot be made
  kArchiveFailed = 4,           // not opened, no handler accepts it, a bad item path, or the extraction failed
  kArchiveItemWithoutSize = 6,  // GetArchiveUnpackedSize: an item has no size
  kArchiveNotNow = 7,           // not unpacked now: the engine's own memory fell short (E_OUTOFMEMORY);
                                // the archive is not damaged, keep it and try another time
};

// damaged (may be null), the out argument of both entry operations: true
// when a kArchiveFailed lies in the archive's own bytes (the file opens but
// no handler accepts it, or the engine reports an item as damaged or failing
// its CRC); false on success and on every other failure (no engine, the file
// not opened, a bad item path, writing, an item whose method the engine
// lacks or that is encrypted, an archive whose header is encrypted).

// Sums the items' sizes into *total (the sum so far when an item has none).
// archivePath is 8-bit text in the ANSI code page.
int GetArchiveUnpackedSize(const char* archivePath, uint64_t* total, bool* damaged = nullptr);

// Extracts every item under folder (null or empty: the current folder). Paths
// are 8-bit text in the ANSI code page. Before anything is written every item
// path is checked: a safe relative path whose disk path lies under the folder
// (else kArchiveFailed). Each file is written under a temporary name beside
// its disk path ("zr~<hex>.tmp") and moved over the target (read-only
// cleared) only when the engine reports it whole; a failed item leaves the
// old file as it was. No temporary outlives the call, however the extraction
// ends; those an extraction cut short by the process's end left where the
// items go are removed before it begins.
// progress (may be null) gets the total and the bytes done.
int UnpackArchive(const char* folder, const char* archivePath, ISevenZipCallback* progress,
                  bool* damaged = nullptr);

// UnpackArchive into a folder the caller holds (base/write_folder.h), which
// stays held throughout: every folder the items go to is reached from that
// hold, never from its path.
int UnpackArchiveInto(const base::WriteFolder& folder, const char* archivePath, ISevenZipCallback* progress,
                      bool* damaged = nullptr);

// Removes the temporaries an interrupted extraction of the archive into
// folder left beside the items' disk paths, writing nothing. The codes of
// UnpackArchive (a bad item path: kArchiveFailed, nothing removed).
int RemoveArchiveTemporaries(const char* folder, const char* archivePath);

// Holds the engine library loaded while it lives (when it loads), so that the
// entry operations of a series of archives find it loaded: each operation
// still loads and frees it, but the engine, and the memory it keeps between
// archives, stays until the hold ends.
class ArchiveEngineHold {
 public:
  ArchiveEngineHold();
  ~ArchiveEngineHold();
  ArchiveEngineHold(const ArchiveEngineHold&) = delete;
  ArchiveEngineHold& operator=(const ArchiveEngineHold&) = delete;

 private:
  struct Library;
  std::unique_ptr<Library> library_;
};
