// The download library's start of the socket library (Winsock). It starts on
// first use; a program ends it at its orderly exit with DownLibCleanup, which
// undoes exactly the library's own start (WSAStartup and WSACleanup are
// counted per process, so other users of Winsock in the process keep theirs).
#pragma once

namespace down {

// Starts the socket library (WSAStartup 1.1) now, unless it is running.
// Thread-safe.
void DownLibInit();
// Orderly exit: WSACleanup when the library's start-up succeeded, at most
// once per start. The library stays down (entry points refuse with "init
// fail") until DownLibInit is called again. Thread-safe.
void DownLibCleanup();
// True only when the socket library runs. The first call of the process
// starts it (once, whichever thread comes first); every socket use of the
// library goes through here.
bool DownLibInitialised();

}  // namespace down
