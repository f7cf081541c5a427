// The launcher's process-wide surroundings: the folder of its program file,
// the patch download folder and the debugger trace.
#pragma once

#include <cstddef>
#include <string>

#include "base/trace_sink.h"

namespace launcher {

constexpr size_t kLauncherPathMax = 260;  // MAX_PATH: the folder buffers

// The full path of the launcher's program file cut before its last
// backslash (no trailing backslash). In-process tests point it elsewhere with
// SetProgramFolderForTest.
std::wstring ProgramFolder();
// The program folder with a trailing backslash (the skin kit's instance folder).
std::wstring InstanceFolder();
// Empty text restores the program file's own folder.
void SetProgramFolderForTest(const std::wstring& folder);

// DebugTrace's lines, as UTF-8, for tests (the debugger output cannot be read
// back under wine). The lines still go to the debugger output as well.
extern base::TraceSinkSlot g_launcherTrace;

}  // namespace launcher

// "<program folder>\Download", filled by FillDownloadFolder at set-up; the
// patch downloads go below it.
extern wchar_t g_szDownloadFolder[launcher::kLauncherPathMax];

namespace launcher {
// "<programFolder>\Download", doubled backslashes made single (a share
// folder's leading two kept).
std::wstring DownloadFolderOf(const std::wstring& programFolder);
// Fills g_szDownloadFolder from the program folder and creates that folder (an
// existing folder is fine) as a real folder of the program folder. False, the
// buffer left empty, when the path does not fit its buffer or the folder
// cannot be made or reached without a link (a link in its place).
bool FillDownloadFolder();
}  // namespace launcher

// Formats into 1,024 UTF-16 characters (cut there) and sends the text to the
// debugger output and to launcher::g_launcherTrace. No state; any thread.
void DebugTrace(const wchar_t* format, ...);
