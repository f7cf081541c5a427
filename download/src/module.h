// Module state of the download library: socket start-up, the job registry and
// its lock, the resume-log lock and the pseudo-random generator.
#pragma once

namespace down {

// Run once at process start by a static initialiser; WSAStartup 1.1.
void DownLibInit();
// Orderly exit: WSACleanup when the start-up succeeded.
void DownLibCleanup();
// True only when the socket library started.
bool DownLibInitialised();

}  // namespace down
