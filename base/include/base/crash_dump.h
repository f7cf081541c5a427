// The crash dump every deliverable's exception filter writes.
#pragma once

#include <windows.h>

namespace base {

// Writes a normal minidump of this process, with the faulting thread's
// exception, to path (created anew; relative paths are to the current
// folder). False when the file could not be created or written. Meant for an
// unhandled-exception filter: it allocates nothing of its own.
bool WriteProcessDump(const wchar_t* path, EXCEPTION_POINTERS* exception);

}  // namespace base
