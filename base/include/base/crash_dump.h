// The crash dump every deliverable's exception filter writes.
#pragma once

#include <windows.h>

namespace base {

// Writes a normal minidump of this process, with the faulting thread's
// exception, as name (a plain name, no folder) in the current folder: the
// file is opened through write_folder.h, so a link or a shared file standing
// at the name is replaced, never written through, and the dump starts empty.
// False when the file could not be made or written. Meant for an
// unhandled-exception filter: beside the dump writer's own work it allocates
// only the few short paths of the layer's checks.
bool WriteProcessDump(const wchar_t* name, EXCEPTION_POINTERS* exception);

}  // namespace base
