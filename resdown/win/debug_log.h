// osprel's debug log: on only when a "__debug__" folder lies beside the
// process's program file when the log is first opened; then every line is
// appended to "osprel_MM-DD_hh-mm-ss.log" there, named by the local time of
// that opening. Decided once per process: a folder made or removed later
// changes nothing. Each line is opened, written, flushed and closed under the
// log lock, so lines never interleave and survive a crash. The file is opened
// by write_folder.h's rule (the program folder is an install folder): a link
// at its name or in place of "__debug__" is never written through.
#pragma once

#include <windows.h>

#include <string>

#include "base/paths.h"

namespace resdown {

// The log's line buffer: text, "\r\n" and terminator.
constexpr size_t kLogLineBufSize = 16384;

class DebugLog {
 public:
  DebugLog();
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // Decides the log for a program file path at the given local time; nothing
  // when it has been decided before.
  void Open(const std::string& programPath, const SYSTEMTIME& now);
  // Appends one line (text cut to fit the line buffer, then "\r\n"); nothing when off.
  void Append(const char* text);

  bool enabled() const { return enabled_; }
  const std::string& path() const { return path_; }

 private:
  CRITICAL_SECTION lock_;
  bool decided_ = false;
  bool enabled_ = false;  // written only by Open, before any thread that logs exists
  std::string path_;      // at most base::kPathBufMax bytes; empty until decided
  std::string programFolder_;  // the folder the log's folder is checked from
  std::string logFolder_;      // programFolder_\__debug__
};

// The process's log, opened by Init.
DebugLog& ProcessDebugLog();
// Opens the process's log beside the current program file, at the current local time.
void OpenProcessDebugLog();

}  // namespace resdown
