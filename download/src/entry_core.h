// The entry points' work, shared by every build: each deliverable's export
// file wraps these under the exported names with its own policy.
#pragma once

#include <windows.h>

#include "download/policy.h"

namespace down {

// NN_Down_nn: list download. Results: see DownResult. progressContext goes to
// the policy's progress observer. topFolder: the folder the caller was given
// when folder lies below it (null: folder itself); the folders between are
// made by the job, and a link among them ends it with kDownDataFileError.
int RunListDownload(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs,
                    const DownPolicy& policy, void* progressContext = nullptr, const char* topFolder = nullptr);
// NN_Down_n1 (NN_Down_Single in osprel's build): mirror download. 1 complete, 0 otherwise.
int RunMirrorDownload(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs,
                      const DownPolicy& policy);
// NN_Stop of play and vantora: "init fail" and 0 while the socket library is
// down (it starts on first use), else StopRegisteredJob(id, 0).
int StopJob(int id);
// Stops the first registered job with id and waits for its end: 1 when one
// was found; unknownIdResult (1 in osprel) after the trace
// "NN_stop out <-- id: null". Touches only the job registry, never the socket
// library, so it answers whether or not the library runs.
int StopRegisteredJob(int id, int unknownIdResult);

}  // namespace down
