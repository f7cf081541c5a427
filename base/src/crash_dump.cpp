#include "base/crash_dump.h"

#include <dbghelp.h>

#include "base/handles.h"
#include "base/write_folder.h"

namespace base {

namespace {
// The current folder with its terminating null: the system keeps it within
// MAX_PATH unless the process is long-path aware (none of ours is; a longer
// one writes no dump).
constexpr DWORD kCurrentFolderChars = MAX_PATH;
}  // namespace

bool WriteProcessDump(const wchar_t* name, EXCEPTION_POINTERS* exception) {
  // The current folder is the folder of the program (or the game client's):
  // the process holds it open without delete sharing, so it stays what it is
  // while the dump is written; it is the top the name is checked from.
  wchar_t current[kCurrentFolderChars];
  const DWORD length = GetCurrentDirectoryW(kCurrentFolderChars, current);
  if (length == 0 || length >= kCurrentFolderChars) return false;
  WriteFolder folder;
  if (!folder.Prepare(current, current)) return false;
  OwnedHandle file(folder.Open(name, WriteOpen::kFresh, WriteAccess{GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL}));
  if (!file.valid()) return false;
  MINIDUMP_EXCEPTION_INFORMATION info{};
  info.ThreadId = GetCurrentThreadId();
  info.ExceptionPointers = exception;
  info.ClientPointers = TRUE;
  return MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal, &info, nullptr,
                           nullptr) != FALSE;
}

}  // namespace base
