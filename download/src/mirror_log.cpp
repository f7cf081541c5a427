#include "mirror_log.h"

#include <cstring>

#include "base/handles.h"
#include "base/text.h"
#include "download/trace.h"
#include "module.h"

namespace down {

namespace {

constexpr char kTempSuffix[] = ".tmp";
constexpr int kReplaceAttempts = 10;  // tries to put a new log in place of the old one
constexpr DWORD kReplacePauseMs = 20;

LogRecord RecordOf(const PartRecord& part) {
  LogRecord r;
  r.protocol = part.protocol;
  r.fileNumber = part.fileNumber;
  r.partNumber = part.partNumber;
  r.offset = part.logOffset;
  r.start = part.start;
  r.length = part.length;
  r.done = part.loggedDone;
  r.host = part.host;
  r.path = part.path;
  r.user = part.user;
  r.port = part.port;
  r.blockSize = part.blockSize;
  return r;
}

bool WriteAllAt(HANDLE file, int64_t offset, const std::string& bytes) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// The whole file, at most limit bytes; false when absent, unreadable or larger.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* bytes, bool* exists) {
  base::OwnedHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  *exists = file.valid() || GetLastError() != ERROR_FILE_NOT_FOUND;
  if (!file.valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > limit) {
    return false;
  }
  bytes->resize(static_cast<size_t>(size.QuadPart));
  DWORD got = 0;
  if (!bytes->empty() && (!ReadFile(file.get(), &(*bytes)[0], static_cast<DWORD>(bytes->size()), &got, nullptr) ||
                          got != bytes->size())) {
    return false;
  }
  return true;
}

}  // namespace

bool MirrorResumeLog::Create(const std::vector<PartRecord*>& parts) {
  DownloadLog("createlog");
  ResumeLogLockHold hold;
  parts_ = parts;
  for (PartRecord* part : parts_) part->progressSink = this;
  enabled_ = WriteWholeLocked();
  return enabled_;
}

bool MirrorResumeLog::RewriteLocked() {
  if (!enabled_) return false;
  enabled_ = WriteWholeLocked();
  DownloadLog("rewritelog: %d", enabled_ ? 1 : 0);  // traced once the new log is in place
  return enabled_;
}

// Builds the whole image and replaces the log with it: the image goes to a
// temporary file first, so a reader (or a crash) never sees half a log, and
// the log is never open while it is replaced.
bool MirrorResumeLog::WriteWholeLocked() {
  std::vector<LogRecord> records;
  records.reserve(parts_.size());
  for (PartRecord* part : parts_) records.push_back(RecordOf(*part));
  const std::string image = SerialiseLog(&records);
  const std::string tempName = name_ + kTempSuffix;
  base::FileIdentity written;
  {
    base::OwnedHandle file(
        folder_.Open(tempName, base::WriteOpen::kFresh, base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
    if (!file.valid() || !WriteAllAt(file.get(), 0, image) || !FlushFileBuffers(file.get()) ||
        !base::IdentityOf(file.get(), &written)) {
      file.Reset();
      folder_.Remove(tempName);
      return false;
    }
  }
  // A reader that holds the log open without delete sharing (a viewer, a
  // scanner) blocks the replace for a moment: try a few times before the job
  // goes on without a log.
  bool replaced = false;
  for (int attempt = 0; attempt < kReplaceAttempts && !replaced; ++attempt) {
    if (attempt > 0) Sleep(kReplacePauseMs);
    replaced = folder_.Rename(tempName, name_, true);
  }
  if (!replaced) {
    DownloadLog("resume log replace error: %d\n", static_cast<int>(GetLastError()));
    folder_.Remove(tempName);
    return false;
  }
  identity_ = written;
  for (size_t i = 0; i < parts_.size(); ++i) parts_[i]->logOffset = records[i].offset;
  return true;
}

LogLoad MirrorResumeLog::Load(int64_t size, std::vector<LogRecord>* records) {
  DownloadLog("loadlog");
  ResumeLogLockHold hold;
  std::string bytes;
  bool exists = false;
  const bool read = ReadSmallFile(path_, kResumeLogMax, &bytes, &exists);
  if (!exists) return LogLoad::kNone;
  const LogCheck check = read ? ParseLog(bytes, size, records) : LogCheck::kBadLength;
  if (check == LogCheck::kOk) return LogLoad::kResumable;
  DownloadLog("resume log refused: %d\n", static_cast<int>(check));
  records->clear();
  return folder_.Remove(name_) ? LogLoad::kNone : LogLoad::kUnremovable;
}

bool MirrorResumeLog::Delete() {
  ResumeLogLockHold hold;
  enabled_ = false;
  return folder_.Remove(name_);
}

void MirrorResumeLog::SaveDone(PartRecord* part, int64_t done) {
  ResumeLogLockHold hold;
  part->loggedDone = done;
  if (!enabled_ || part->logOffset <= 0) return;
  base::OwnedHandle file(base::OpenSameFile(base::NarrowToWide(path_, CP_ACP), identity_,
                                            base::WriteAccess{GENERIC_WRITE, FILE_SHARE_READ, FILE_ATTRIBUTE_NORMAL}));
  if (!file.valid()) return;
  WriteAllAt(file.get(), part->logOffset, SerialiseRecord(RecordOf(*part)));
}

void MirrorResumeLog::Reaim(PartRecord* part, const char* host, int port, const char* path) {
  ResumeLogLockHold hold;
  const size_t hostLength = strnlen(host, kHostMax - 1);
  const size_t pathLength = strnlen(path, kPathMax - 1);
  std::memcpy(part->host, host, hostLength);
  part->host[hostLength] = '\0';
  std::memcpy(part->path, path, pathLength);
  part->path[pathLength] = '\0';
  part->port = port;
  RewriteLocked();
}

}  // namespace down
