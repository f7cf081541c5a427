// The progress timer of a job: a periodic multimedia timer that copies the
// job's counters into its message block, computes percent, speed and remaining
// time, and sends WM_DOWN_PROGRESS to the progress window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "download/down_api.h"

namespace down {

struct LockedProgress;

// What the timer keeps between ticks.
struct TickState {
  uint32_t lastSpeedTick = 0;  // starts at 0: the first tick measures since system start
  int64_t doneAtSpeed = 0;
  int64_t doneAtMessage = 0;
};

constexpr uint32_t kSpeedIntervalMs = 1000;  // speed is recomputed after more than this
constexpr int16_t kMaxHours = INT16_MAX;      // remaining hours are clamped here

// percent of done in total, truncated; 0 when total is 0 or unknown (< 0);
// clamped to 0..100.
int32_t PercentOf(int64_t done, int64_t total);

// Fills hours, minutes, seconds of block for left bytes at speed bytes/ms.
// A speed near 0, a negative or non-finite remaining time gives 0:00:00;
// hours are clamped to kMaxHours.
void SetRemainingTime(int64_t left, double speed, DownProgress* block);

// One tick, platform-free: counters is a snapshot of the job's counters,
// block the message block (speed and time persist in it between ticks).
// Returns true when a message is to be sent.
bool ComposeProgressTick(const DownProgress& counters, uint32_t nowTick, TickState* state, DownProgress* block);

// The last message of a job: running 0, speed 0, 0:00:00; done and percent of
// the last tick, or done = total and 100 when the job completed.
void ComposeLastMessage(bool completed, DownProgress* block);

// Owns the multimedia timer. Created with the job's counters and message block.
class ProgressTimer {
 public:
  ProgressTimer(LockedProgress* counters, LockedProgress* message);
  ~ProgressTimer();
  ProgressTimer(const ProgressTimer&) = delete;
  ProgressTimer& operator=(const ProgressTimer&) = delete;

  // Starts the periodic timer for window. False when it cannot be created.
  bool Start(HWND window, UINT periodMs);
  // Kills the timer and returns only when no tick can still run or send.
  void Stop();
  // After Stop: composes the last message and sends it with lParam tag.
  void SendLast(bool completed, LPARAM tag);
  HWND Window() const { return window_; }

 private:
  static void CALLBACK OnTick(UINT timerId, UINT message, DWORD_PTR context, DWORD_PTR, DWORD_PTR);
  void Tick();

  LockedProgress* counters_;
  LockedProgress* message_;
  HWND window_ = nullptr;
  bool windowOfJobThread_ = false;
  UINT timerId_ = 0;
  TickState state_;
};

}  // namespace down
