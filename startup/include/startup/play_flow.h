// The control dialog's side of the two workers: starting them and its
// decisions on their outcome messages. The dialog only forwards to these.
#pragma once

#include <windows.h>

#include "startup/play_ui.h"

// Starts the check thread (install folder, language, update check), first
// installing the failure report as the download library's hook. The thread
// ends with WM_CHECK_DONE or WM_CHECK_FAILED sent to ui.Window(). False when
// the thread cannot be started.
bool StartCheckThread(IPlayUi& ui);
// Starts the update thread (end clients, download, unpack, place, start game).
bool StartUpdateThread(IPlayUi& ui);

// Decisions, on the dialog's thread. Each returns the handler's result 1.
// Check done: the update thread starts.
LRESULT OnCheckDone(IPlayUi& ui);
// Check failed: the DownloadDatMsg retry box; OK starts a new check thread and
// stops the wait animation, any other answer ends the process with code 0.
LRESULT OnCheckFailed(IPlayUi& ui);
// Update failed: the DownloadFail retry box; OK starts the update thread
// again, any other answer ends the process with code 0.
LRESULT OnUpdateFailed(IPlayUi& ui);

// Waits until every worker started here has ended, including workers started
// meanwhile (tests; the program never waits for its workers).
void JoinPlayWorkers();
