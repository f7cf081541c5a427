#include "base/crash_dump.h"

#include <dbghelp.h>

#include "base/handles.h"

namespace base {

bool WriteProcessDump(const wchar_t* path, EXCEPTION_POINTERS* exception) {
  OwnedHandle file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  MINIDUMP_EXCEPTION_INFORMATION info{};
  info.ThreadId = GetCurrentThreadId();
  info.ExceptionPointers = exception;
  info.ClientPointers = TRUE;
  return MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file.get(), MiniDumpNormal, &info, nullptr,
                           nullptr) != FALSE;
}

}  // namespace base
