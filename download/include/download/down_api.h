// Public interface of the download library: the progress block, the progress
// message, the result codes and the exported entry points.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Sent synchronously to the progress window while a job runs.
// wParam: DownProgress* (valid only during the message), lParam: kDownProgressTag.
constexpr UINT WM_DOWN_PROGRESS = WM_USER + 300;    // 0x52C
constexpr UINT WM_UNPACK_PROGRESS = WM_USER + 302;  // 0x52E
constexpr LPARAM kDownProgressTag = 999;

// Results of NN_Down_nn / NN_Down_n1.
enum DownResult : int {
  kDownFailed = 0,         // not initialised, argument/URL/file refused, transfer incomplete
  kDownComplete = 1,       // every file complete and in place
  kDownDataFileError = 2,  // NN_Down_nn: the data file of a list entry could not be created
  kDownStopped = -199,     // NN_Down_nn: the job was stopped
};

// Progress block of a running job; shared with the windows that show progress.
struct DownProgress {
  int32_t running;  // 1 while the progress timer runs; 0 in the last message
  int32_t percent;  // done / total * 100, truncated; 0 while total is unknown
  double speed;     // bytes per millisecond over the last interval > 1000 ms
  int64_t done;     // bytes received, including bytes found on disk at resume
  int64_t total;    // bytes of the whole job; -1 before it is known
  int16_t hours;    // remaining time
  int16_t minutes;
  int16_t seconds;
  int32_t id;       // the job id given to the entry point
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(DownProgress, running) == 0, "DownProgress layout");
static_assert(offsetof(DownProgress, percent) == 4, "DownProgress layout");
static_assert(offsetof(DownProgress, speed) == 8, "DownProgress layout");
static_assert(offsetof(DownProgress, done) == 16, "DownProgress layout");
static_assert(offsetof(DownProgress, total) == 24, "DownProgress layout");
static_assert(offsetof(DownProgress, hours) == 32, "DownProgress layout");
static_assert(offsetof(DownProgress, minutes) == 34, "DownProgress layout");
static_assert(offsetof(DownProgress, seconds) == 36, "DownProgress layout");
static_assert(offsetof(DownProgress, id) == 40, "DownProgress layout");
static_assert(sizeof(DownProgress) == 48, "DownProgress layout");
#endif

// Entry points (exported by each deliverable under these undecorated names).
extern "C" {
int WINAPI NN_Down_nn(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs);
int WINAPI NN_Down_n1(const char* urls, const char* folder, HWND progressWindow, int id, UINT periodMs);
int WINAPI NN_Stop(int id);
}
