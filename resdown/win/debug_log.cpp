#include "debug_log.h"

#include <cstdio>
#include <cstring>

#include "base/handles.h"
#include "base/write_folder.h"
#include "resdown_host.h"

namespace resdown {

DebugLog::DebugLog() { InitializeCriticalSection(&lock_); }

DebugLog::~DebugLog() { DeleteCriticalSection(&lock_); }

void DebugLog::Open(const std::string& programPath, const SYSTEMTIME& now) {
  base::CritSecHold hold(&lock_);
  if (decided_) return;
  decided_ = true;
  const std::string directory = base::ParentPath(programPath);
  if (directory.empty()) return;  // no folder in the path: the log stays off
  const std::string folder = directory + "\\__debug__";
  enabled_ = base::DirectoryExists(folder.c_str());
  programFolder_ = directory;
  logFolder_ = folder;
  char name[base::kPathBufMax + 1];
  const int written = std::snprintf(name, sizeof name, "%s\\osprel_%02d-%02d_%02d-%02d-%02d.log", folder.c_str(),
                                    now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  if (written < 0 || static_cast<size_t>(written) >= sizeof name) {
    enabled_ = false;  // a path that does not fit: no log
    return;
  }
  path_ = name;
}

void DebugLog::Append(const char* text) {
  if (!enabled_) return;
  char line[kLogLineBufSize];
  size_t length = std::strlen(text);
  if (length > kLogTextMax) length = kLogTextMax;
  std::memcpy(line, text, length);
  std::memcpy(line + length, "\r\n", 2);
  length += 2;
  base::CritSecHold hold(&lock_);
  // A folder removed since is not made again: the line is lost, nothing fails.
  if (!base::DirectoryExists(logFolder_.c_str())) return;
  base::WriteFolder folder;
  if (!folder.Prepare(programFolder_, logFolder_)) return;
  base::OwnedHandle file(folder.Open(path_.substr(logFolder_.size() + 1), base::WriteOpen::kReuse,
                                     base::WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
  if (!file.valid()) return;
  SetFilePointer(file.get(), 0, nullptr, FILE_END);
  DWORD done = 0;
  WriteFile(file.get(), line, static_cast<DWORD>(length), &done, nullptr);
  FlushFileBuffers(file.get());
}

namespace {

// Made when the module loads, not at its first use: the C++ runtime's guard
// of a function-local static would keep a record of the thread that made it,
// left behind at the unload when that thread is a host's.
DebugLog g_processLog;

}  // namespace

DebugLog& ProcessDebugLog() { return g_processLog; }

void OpenProcessDebugLog() {
  char program[base::kPathBufMax + 1] = {};
  const DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return;  // no program path: the log stays off
  SYSTEMTIME now;
  GetLocalTime(&now);
  ProcessDebugLog().Open(program, now);
}

}  // namespace resdown
