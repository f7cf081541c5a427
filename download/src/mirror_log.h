// The mirror job's resume log on disk (<output>.dat): whole-log writes that
// replace the log through a temporary file, in-place record updates, loading
// with every check of the loader. All file work runs under the resume-log lock.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/write_folder.h"
#include "job.h"
#include "resume_log.h"

namespace down {

// What Load found on disk.
enum class LogLoad {
  kNone,         // no log, or a refused one that was removed
  kResumable,    // a log that passed every check: *records holds it
  kUnremovable,  // a refused log that could not be removed (held open by another program)
};

class MirrorResumeLog : public PartProgressSink {
 public:
  // The log is the file name in folder (the job's folder, prepared; it must
  // outlive the log).
  MirrorResumeLog(const base::WriteFolder& folder, std::string name)
      : folder_(folder), name_(std::move(name)), path_(base::WideToNarrow(folder.path(), CP_ACP) + name_) {}

  const std::string& path() const { return path_; }
  bool enabled() const { return enabled_; }

  // Writes the whole log for parts (each record's done is the part's
  // loggedDone) and gives every part its offset and this sink. False when the
  // log could not be written: the job then runs without one.
  bool Create(const std::vector<PartRecord*>& parts);
  // Writes the whole log again (a part's texts changed, so records moved).
  // Precondition: the resume-log lock is held.
  bool RewriteLocked();

  // Reads and checks the log against size. A log that exists but fails a
  // check is deleted; when that fails, kUnremovable: the job must not go on
  // (a later call would trust the old log).
  LogLoad Load(int64_t size, std::vector<LogRecord>* records);
  // Removes the log (the file completed, or the log cannot be trusted). True
  // when no log is on disk afterwards.
  bool Delete();

  // PartProgressSink: called on the part threads.
  void SaveDone(PartRecord* part, int64_t done) override;
  void Reaim(PartRecord* part, const char* host, int port, const char* path) override;

 private:
  bool WriteWholeLocked();

  const base::WriteFolder& folder_;
  std::string name_;
  std::string path_;
  // The file put in place by the last whole write: the in-place updates
  // write only to that very file, never to whatever took its name since.
  base::FileIdentity identity_;
  std::vector<PartRecord*> parts_;
  bool enabled_ = false;  // a log with the current parts' offsets is on disk
};

}  // namespace down
