// The launcher's patch road: the update thread, the version-check thread and
// the cancel thread. Each takes an IUpdateHost* (the main window) as its parameter.
#pragma once

#include <windows.h>

namespace launcher {

// Texts the road shows and traces.
constexpr wchar_t kClientRunningText[] = L"The game client is still running. Exit the client and try to update again?";
constexpr wchar_t kClientRunningCaption[] = L"63 Brimwell";
constexpr wchar_t kPreparingText[] = L"Preparing for download, please wait...";
constexpr wchar_t kDownloadingFormat[] = L"Downloading patched (%d/%d)";
constexpr wchar_t kNextContentText[] = L"Obtaining the next update content, please wait...";
constexpr wchar_t kTestIni[] = L".\\Testini.ini";
constexpr size_t kFewPatchesMax = 5;  // at most this many URLs: one list download

// The whole Tarvek update: 1 when it reached one of its ends, 0 when it
// stopped before showing progress (no process snapshot, the user kept the
// game client running).
DWORD WINAPI UpdateThreadProc(LPVOID host);
// Reads the client and the last version and shows both: 0 without a host, else 1.
DWORD WINAPI VersionCheckThreadProc(LPVOID host);
// Stops the running update road (the one begun last): the road's cancel
// mark, the patch-query stop flag, NN_Stop of the host's job id, the
// peer-download pipe, the stop mark "1"; a road that begins meanwhile waits
// for these steps (RoadCancelScope). 1.
DWORD WINAPI CancelDownloadThreadProc(LPVOID host);

// Makes the launcher's program folder the current folder, so the relative
// files (.\Morrowgate\config.ini, .\Testini.ini, .\ini\StopDown.ini, the crash
// dump) are its own whatever folder started it. The start-up calls it right
// after the start gate. False when the folder could not be entered.
bool EnterProgramFolder();

}  // namespace launcher
