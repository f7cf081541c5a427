// The stop request on the peer-download pipe.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/handles.h"
#include "launcher/launcher_env.h"
#include "launcher/patch/p2p_pipe.h"
#include "launcher/patch/road_test_settings.h"
#include "road_fixture.h"
#include "time_factor.h"

namespace launcher {
namespace {

TEST(P2PPipe, NoPeerIsFalseAtOnce) {
  const DWORD begin = GetTickCount();
  EXPECT_FALSE(SendP2PStop(0));
  EXPECT_LT(GetTickCount() - begin, 2000u);
}

TEST(P2PPipe, TheRequestIsOneMessageAndTheReplyIsReadWhole) {
  struct Row {
    DWORD reply;
    bool result;
  } rows[] = {{300000, true}, {204800, true}, {1, true}, {0, false}};
  for (const Row& row : rows) {
    patchtest::PipePeer peer(row.reply);
    EXPECT_EQ(SendP2PStop(7), row.result) << row.reply;
    ASSERT_TRUE(peer.WaitForRequests(1));
    const auto requests = peer.Requests();
    const int32_t expected[3] = {1339, 0, 7};
    EXPECT_EQ(requests[0].bytes, std::string(reinterpret_cast<const char*>(expected), 12));
    EXPECT_TRUE(requests[0].oneMessage);
    EXPECT_TRUE(requests[0].replyReadWhole) << row.reply;
  }
}

// While every instance is busy the request waits for one to become free.
TEST(P2PPipe, ABusyPipeIsWaitedFor) {
  patchtest::PipePeer peer(10);
  base::OwnedHandle holder(CreateFileW(kP2PPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
  ASSERT_TRUE(holder.valid());
  std::atomic<int> result{-1};
  std::thread sender([&] { result = SendP2PStop(3) ? 1 : 0; });
  Sleep(300);  // the sender is waiting: nothing to observe but its result staying unset
  EXPECT_EQ(result.load(), -1);
  holder.Reset();
  sender.join();
  EXPECT_EQ(result.load(), 1);
  ASSERT_TRUE(peer.WaitForRequests(1));
  EXPECT_EQ(peer.Requests().back().bytes.size(), 12u);
}

std::mutex g_traceLock;
std::vector<std::string> g_traces;  // guarded by g_traceLock

void KeepTrace(const char* line) {
  std::lock_guard<std::mutex> hold(g_traceLock);
  g_traces.push_back(line);
}

// A pipe kept busy past the bound is given up with a trace: a cancel never
// waits on a peer for good.
TEST(P2PPipe, APipeBusyPastTheBoundIsSkippedWithATrace) {
  constexpr DWORD kBoundMs = 500;
  const RoadTestSettings saved = MutableRoadTestSettings();
  MutableRoadTestSettings().pipeBusyWaitMs = kBoundMs;
  g_launcherTrace.Set(&KeepTrace);
  {
    std::lock_guard<std::mutex> hold(g_traceLock);
    g_traces.clear();
  }
  patchtest::PipePeer peer(10);
  base::OwnedHandle holder(CreateFileW(kP2PPipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
  ASSERT_TRUE(holder.valid());
  std::atomic<int> result{-1};
  std::atomic<DWORD> took{0};
  std::thread sender([&] {
    const DWORD begin = GetTickCount();
    result = SendP2PStop(3) ? 1 : 0;
    took = GetTickCount() - begin;
  });
  const bool ended = patchtest::WaitUntil([&] { return result.load() != -1; }, testtime::Scaled(20000));
  holder.Reset();  // frees a sender still waiting, so the test can end
  sender.join();
  g_launcherTrace.Set(nullptr);
  MutableRoadTestSettings() = saved;
  EXPECT_TRUE(ended);
  EXPECT_EQ(result.load(), 0);
  EXPECT_GE(took.load(), kBoundMs - 20);  // GetTickCount's steps
  std::lock_guard<std::mutex> hold(g_traceLock);
  EXPECT_EQ(g_traces, std::vector<std::string>{"P2PDownPipe: busy for 500 ms, request skipped"});
}

}  // namespace
}  // namespace launcher
