#include "progress_timer.h"

#include <mmsystem.h>

#include <cfloat>
#include <cmath>

#include "base/handles.h"
#include "job.h"

// Percents, speeds and remaining times must come out the same in the 32-bit
// and the 64-bit build: double arithmetic in plain double precision (SSE2),
// never in x87 extended precision, where INT64_MAX/2 of INT64_MAX gives 49%.
static_assert(FLT_EVAL_METHOD == 0, "build 32-bit x86 with -msse2 -mfpmath=sse");

namespace down {

namespace {

constexpr double kStillSpeed = 0.000001;  // below this the job counts as standing still

// A consistent copy of a progress block. Takes the block's lock.
DownProgress Snapshot(LockedProgress* progress) {
  base::CritSecHold hold(&progress->lock);
  return progress->block;
}

}  // namespace

int32_t PercentOf(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0);
}

void SetRemainingTime(int64_t left, double speed, DownProgress* block) {
  block->hours = block->minutes = block->seconds = 0;
  if (!(speed > kStillSpeed) || left <= 0) return;  // also catches NaN and negative speeds
  const double remaining = static_cast<double>(left) / speed / 1000.0;
  if (!std::isfinite(remaining) || remaining < 1.0) return;
  const double maxSeconds = static_cast<double>(kMaxHours) * 3600.0 + 3599.0;
  const int64_t seconds = static_cast<int64_t>(remaining < maxSeconds ? remaining : maxSeconds);
  block->hours = static_cast<int16_t>(seconds / 3600);
  block->minutes = static_cast<int16_t>(seconds % 3600 / 60);
  block->seconds = static_cast<int16_t>(seconds % 60);
}

bool ComposeProgressTick(const DownProgress& counters, uint32_t nowTick, TickState* state, DownProgress* block) {
  block->running = counters.running;
  block->total = counters.total;
  block->id = counters.id;
  // Shown bytes never run past the total, whatever a connection delivered.
  block->done = counters.total >= 0 && counters.done > counters.total ? counters.total : counters.done;

  bool speedRecomputed = false;
  const uint32_t elapsed = nowTick - state->lastSpeedTick;
  if (elapsed > kSpeedIntervalMs) {
    double speed = static_cast<double>(block->done - state->doneAtSpeed) / static_cast<double>(elapsed);
    if (speed < 0) speed = 0;  // bytes taken back after a failed write are not negative progress
    block->speed = speed;
    SetRemainingTime(block->total - block->done, speed, block);
    state->doneAtSpeed = block->done;
    state->lastSpeedTick = nowTick;
    speedRecomputed = true;
  }
  if (block->done == state->doneAtMessage && !speedRecomputed) return false;
  block->percent = PercentOf(block->done, block->total);
  state->doneAtMessage = block->done;
  return true;
}

void ComposeLastMessage(bool completed, DownProgress* block) {
  block->running = 0;
  block->speed = 0;
  block->hours = block->minutes = block->seconds = 0;
  if (completed) {
    block->done = block->total;
    block->percent = 100;
  } else {
    block->percent = PercentOf(block->done, block->total);
  }
}

ProgressTimer::ProgressTimer(LockedProgress* counters, LockedProgress* message)
    : counters_(counters), message_(message) {}

ProgressTimer::~ProgressTimer() { Stop(); }

bool ProgressTimer::Start(HWND window, UINT periodMs) {
  Stop();
  window_ = window;
  // A window of the job's own thread cannot take a message from the timer
  // thread while the job runs (its thread is busy in the job): such ticks
  // send nothing instead of blocking until the synchronous kill deadlocks.
  windowOfJobThread_ = GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
  state_ = TickState{};
  // TIME_KILL_SYNCHRONOUS: timeKillEvent returns only after a running tick has
  // finished, so no message follows the job's last one.
  timerId_ = timeSetEvent(periodMs, 0, &ProgressTimer::OnTick, reinterpret_cast<DWORD_PTR>(this),
                          TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
  return timerId_ != 0;
}

void ProgressTimer::Stop() {
  if (timerId_ != 0) {
    timeKillEvent(timerId_);
    timerId_ = 0;
  }
}

void CALLBACK ProgressTimer::OnTick(UINT, UINT, DWORD_PTR context, DWORD_PTR, DWORD_PTR) {
  reinterpret_cast<ProgressTimer*>(context)->Tick();
}

void ProgressTimer::Tick() {
  const DownProgress snapshot = Snapshot(counters_);
  bool send;
  {
    base::CritSecHold hold(&message_->lock);
    send = ComposeProgressTick(snapshot, GetTickCount(), &state_, &message_->block);
  }
  // The block is only written again by the next tick (ticks never overlap) or
  // by the worker after Stop, so the window may read it during the message.
  if (send && !windowOfJobThread_) {
    SendMessageW(window_, WM_DOWN_PROGRESS, reinterpret_cast<WPARAM>(&message_->block), kDownProgressTag);
  }
}

void ProgressTimer::SendLast(bool completed, LPARAM tag) {
  if (!window_) return;
  const DownProgress snapshot = Snapshot(counters_);
  {
    base::CritSecHold hold(&message_->lock);
    message_->block.id = snapshot.id;
    message_->block.total = snapshot.total;
    ComposeLastMessage(completed, &message_->block);
  }
  SendMessageW(window_, WM_DOWN_PROGRESS, reinterpret_cast<WPARAM>(&message_->block), tag);
}

}  // namespace down
