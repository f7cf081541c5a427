// The progress timer: one tick's arithmetic (percent, speed, remaining time)
// and the live timer sending to a window.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "down_job.h"
#include "list_test_support.h"
#include "progress_timer.h"
#include "time_factor.h"

namespace {

using down::ComposeProgressTick;
using down::TickState;

struct PercentCase {
  int64_t done;
  int64_t total;
  int32_t percent;
};

TEST(ProgressPercent, TruncatedAndZeroWhileTheTotalIsUnknown) {
  const PercentCase cases[] = {
      {0, 0, 0},         {5, 0, 0},        {5, -1, 0},  {0, 100, 0}, {1, 3, 33},       {2, 3, 66},
      {99, 100, 99},     {100, 100, 100},  {150, 100, 100},          {-5, 100, 0},
      {INT64_MAX / 2, INT64_MAX, 50},
  };
  for (const PercentCase& c : cases) {
    EXPECT_EQ(c.percent, down::PercentOf(c.done, c.total)) << c.done << " of " << c.total;
  }
}

struct RemainingCase {
  int64_t left;
  double speed;  // bytes per ms
  int hours, minutes, seconds;
};

TEST(ProgressRemaining, SplitIntoFieldsAndClamped) {
  const RemainingCase cases[] = {
      {3661000, 1.0, 1, 1, 1},              // 3661 s
      {59000, 1.0, 0, 0, 59},
      {1000, 0.0000005, 0, 0, 0},           // standing still
      {1000, 0.0, 0, 0, 0},
      {-5000, 1.0, 0, 0, 0},                // more done than total: nothing left, never negative
      {1000, -2.0, 0, 0, 0},
      {INT64_MAX, 0.00001, 32767, 59, 59},  // would overflow 16-bit hours
  };
  for (const RemainingCase& c : cases) {
    DownProgress block{};
    block.hours = block.minutes = block.seconds = 7;
    down::SetRemainingTime(c.left, c.speed, &block);
    EXPECT_EQ(c.hours, block.hours) << c.left << " at " << c.speed;
    EXPECT_EQ(c.minutes, block.minutes) << c.left << " at " << c.speed;
    EXPECT_EQ(c.seconds, block.seconds) << c.left << " at " << c.speed;
  }
}

DownProgress Counters(int64_t done, int64_t total) {
  DownProgress c{};
  c.running = 1;
  c.done = done;
  c.total = total;
  c.id = 9;
  return c;
}

TEST(ProgressTick, SendsOnlyWhenBytesArrivedOrTheSpeedWasRecomputed) {
  TickState state;
  DownProgress block{};
  // First tick: measured against tick 0, so the speed is computed at once.
  ASSERT_TRUE(ComposeProgressTick(Counters(0, 1000), 5000, &state, &block));
  EXPECT_EQ(0.0, block.speed);
  EXPECT_EQ(9, block.id);
  // Nothing new within the second: no message.
  EXPECT_FALSE(ComposeProgressTick(Counters(0, 1000), 5500, &state, &block));
  // New bytes: a message with the old speed.
  ASSERT_TRUE(ComposeProgressTick(Counters(200, 1000), 5900, &state, &block));
  EXPECT_EQ(20, block.percent);
  EXPECT_EQ(0.0, block.speed);
  // More than a second since the last computation: 400 bytes over 1001 ms.
  ASSERT_TRUE(ComposeProgressTick(Counters(400, 1000), 6001, &state, &block));
  EXPECT_NEAR(400.0 / 1001.0, block.speed, 1e-9);
  EXPECT_EQ(40, block.percent);
  EXPECT_EQ(1, block.seconds);  // 600 bytes at ~0.4 bytes/ms
  // Nothing arrives, but a second passed: a message with speed 0 and 0:00:00.
  ASSERT_TRUE(ComposeProgressTick(Counters(400, 1000), 7100, &state, &block));
  EXPECT_EQ(0.0, block.speed);
  EXPECT_EQ(0, block.hours + block.minutes + block.seconds);
}

TEST(ProgressTick, TickCountWrapStillMeasuresTheInterval) {
  TickState state;
  state.lastSpeedTick = 0xFFFFFF00u;
  DownProgress block{};
  ASSERT_TRUE(ComposeProgressTick(Counters(1200, 5000), 0x00000400u, &state, &block));  // 1280 ms later
  EXPECT_NEAR(1200.0 / 1280.0, block.speed, 1e-9);
}

TEST(ProgressTick, ShownBytesNeverExceedTheTotal) {
  TickState state;
  DownProgress block{};
  ASSERT_TRUE(ComposeProgressTick(Counters(1500, 1000), 5000, &state, &block));
  EXPECT_EQ(1000, block.done);
  EXPECT_EQ(100, block.percent);
  EXPECT_EQ(0, block.hours + block.minutes + block.seconds);
}

TEST(ProgressTick, UnknownTotalGivesZeroPercent) {
  TickState state;
  DownProgress block{};
  ASSERT_TRUE(ComposeProgressTick(Counters(300, -1), 5000, &state, &block));
  EXPECT_EQ(0, block.percent);
  EXPECT_EQ(300, block.done);
}

struct LastCase {
  bool completed;
  int64_t done, total;
  int64_t wantDone;
  int32_t wantPercent;
};

TEST(ProgressLast, CompletedShowsTheWholeElseTheLastTick) {
  const LastCase cases[] = {
      {true, 10, 500, 500, 100},
      {false, 250, 500, 250, 50},
      {false, 0, 0, 0, 0},
      {true, 0, 0, 0, 100},
  };
  for (const LastCase& c : cases) {
    DownProgress block{};
    block.running = 1;
    block.speed = 3.5;
    block.hours = 2;
    block.done = c.done;
    block.total = c.total;
    down::ComposeLastMessage(c.completed, &block);
    EXPECT_EQ(0, block.running);
    EXPECT_EQ(0.0, block.speed);
    EXPECT_EQ(0, block.hours);
    EXPECT_EQ(c.wantDone, block.done);
    EXPECT_EQ(c.wantPercent, block.percent);
  }
}

// The live timer against a window: period, lParam, and nothing after Stop.
TEST(ProgressTimerLive, SendsPeriodicallyAndNeverAfterStop) {
  down::LockedProgress counters;
  down::LockedProgress message;
  counters.block.total = 1000000;
  counters.block.id = 3;
  counters.block.running = 1;
  listtest::ProgressWindow window;
  const DWORD start = GetTickCount();
  DWORD stopped = start;
  {
    down::ProgressTimer timer(&counters, &message);
    ASSERT_TRUE(timer.Start(window.get(), 50));
    // Counting goes on until five ticks have arrived (under emulation the
    // first one can take long).
    for (int i = 0; window.Messages().size() < 5 || i < 10; ++i) {
      if (GetTickCount() - start > testtime::Scaled(10000)) break;
      down::CountBytes(50, &counters);
      Sleep(50);
    }
    timer.Stop();
    stopped = GetTickCount();
    window.MarkReturned();
    Sleep(150);
  }
  const auto messages = window.Messages();
  ASSERT_GE(messages.size(), 5u);
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_EQ(kDownProgressTag, messages[i].lParam);
    EXPECT_EQ(3, messages[i].block.id);
    EXPECT_FALSE(messages[i].afterReturn) << "message " << i << " after Stop";
    if (i > 0) {
      EXPECT_GE(messages[i].block.done, messages[i - 1].block.done);
    }
  }
  EXPECT_TRUE(listtest::NoFasterThanThePeriod(messages.size(), start, stopped, 50));
}

// A receiver that takes long over each message.
std::atomic<bool> g_slowInside{false};
std::atomic<bool> g_timerStopped{false};
std::atomic<bool> g_messageOutlivedStop{false};

LRESULT CALLBACK SlowProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DOWN_PROGRESS) {
    g_slowInside = true;
    Sleep(200);
    if (g_timerStopped) g_messageOutlivedStop = true;
    g_slowInside = false;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(ProgressTimerLive, StopWaitsForATickInsideItsMessage) {
  // Stop must not return while a tick is still sending, or the block would be
  // read after the job is gone.
  down::LockedProgress counters;
  down::LockedProgress message;
  counters.block.total = 10;
  WNDCLASSW wc{};
  wc.lpfnWndProc = &SlowProgressProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SlowProgressWindow";
  RegisterClassW(&wc);
  std::atomic<HWND> hwnd{nullptr};
  std::atomic<bool> quit{false};
  std::thread pump([&] {
    HWND w = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    hwnd = w;
    MSG msg;
    while (!quit) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      Sleep(1);
    }
    DestroyWindow(w);
  });
  while (!hwnd) Sleep(1);
  {
    down::ProgressTimer timer(&counters, &message);
    ASSERT_TRUE(timer.Start(hwnd, 20));
    down::CountBytes(1, &counters);
    while (!g_slowInside) Sleep(1);
    timer.Stop();
    g_timerStopped = true;
  }
  Sleep(250);
  quit = true;
  pump.join();
  EXPECT_FALSE(g_messageOutlivedStop.load());
}

}  // namespace
