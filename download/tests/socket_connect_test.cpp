// Connect tries, the failure record and the hook.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/failure.h"
#include "download/policy.h"
#include "http_test_support.h"
#include "socket_layer.h"
#include "time_factor.h"

namespace {

using httptest::FastSettings;
using httptest::TraceCollector;

// Matched by TraceCollector::Count. The stop-flag forms trace kTryTrace once for each failed try
// and kGaveUpTrace once when they give up.
constexpr char kTryTrace[] = "\xb3\xac\xca\xb1\xa3\xba";   // "timed out: " of a failed try
constexpr char kGaveUpTrace[] = "\xb3\xac\xca\xb1\xcd\xcb\xb3\xf6!\n";

// One hook call's copy of the failure record: the try counter and the message as they stood when
// the hook ran.
struct HookCall {
  int timeouts;
  std::wstring msg;
};

// What the hook saw, in call order; and how many hook calls ran at once.
struct HookLog {
  std::mutex mutex;
  std::vector<HookCall> calls;
  // inside counts the hook calls running now, and mostInside keeps its peak. A peak of 1 shows
  // reports never overlapped, even when the hook itself connects.
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  void (*extra)() = nullptr;  // runs inside the hook after the call is noted
};
// Global, because the hook is a plain function pointer with no context.
HookLog g_log;

// Copies timeouts and msg from the shared record on each call, so a three-try failure shows counts
// 0, 1 and 2 in call order.
void RecordingHook() {
  const int now = ++g_log.inside;
  if (now > g_log.mostInside) g_log.mostInside = now;
  {
    std::lock_guard<std::mutex> hold(g_log.mutex);
    const down::DownFailureInfo& info = down::DownFailureRecord();
    g_log.calls.push_back({info.timeouts, info.msg});
  }
  if (g_log.extra) g_log.extra();
  --g_log.inside;
}

std::vector<HookCall> Calls() {
  std::lock_guard<std::mutex> hold(g_log.mutex);
  return g_log.calls;
}

class ConnectTest : public testing::Test {
 protected:
  // Also called directly for each case of the table test, so it must be repeatable: it clears the
  // log, reinstalls the hook and resets the shared record under FailureRecordLock.
  void SetUp() override {
    ASSERT_TRUE(testpeers::Available());
    // kPlayPolicy is the policy under which these tests expect reports. Other policies are checked
    // in BuildsWithoutFailureReportsRecordNothing.
    down::SetActivePolicy(down::kPlayPolicy);
    {
      std::lock_guard<std::mutex> hold(g_log.mutex);
      g_log.calls.clear();
    }
    g_log.mostInside = 0;
    g_log.extra = nullptr;
    down::SetDownFailureHook(&RecordingHook);
    {
      down::FailureRecordLock hold;
      down::DownFailureRecord() = down::DownFailureInfo();
    }
  }
  void TearDown() override { down::SetDownFailureHook(nullptr); }

  // The Blackhole port never answers, so a try waits out its time-out. The Closed port refuses at
  // once.
  static int Blackhole() { return testpeers::Port("BLACKHOLE_PORT"); }
  static int Closed() { return testpeers::Port("CLOSED_PORT"); }

  // Three tries per connect, which is why the tests expect three reports and three try traces.
  FastSettings settings_{100, 3};
  TraceCollector trace_;
  down::StopFlag stop_{0};
  down::StopFlag partStop_{0};
};

enum class Form { kPlain, kJobStop, kTwoStops };

// Returns 0 on a connection and -1 on failure. The plain form takes no stop flag, and the two
// ConnWithTime forms take one or two.
int ConnectBy(Form form, int port, down::StopFlag* stop, down::StopFlag* partStop) {
  down::ScopedSocket s;
  switch (form) {
    case Form::kPlain:
      return down::ConnectWithTimeout(s.out(), 8, 15, "127.0.0.1", port);
    case Form::kJobStop:
      return down::ConnWithTime(s.out(), 8, 15, "127.0.0.1", port, stop);
    case Form::kTwoStops:
      return down::ConnWithTime(s.out(), 8, 15, "127.0.0.1", port, stop, partStop);
  }
  return 0;
}

// Plain and job-stop connects report every failed try with the message "timeout". The two-stop
// form reports nothing and leaves msg empty. Only the stop-flag forms trace.
TEST_F(ConnectTest, EveryFailedTryRecordedAndReportedByTheReportingForms) {
  struct Case {
    Form form;
    int port;
    bool reports;
    bool traces;
    const char* what;
  } cases[] = {
      {Form::kPlain, Blackhole(), true, false, "plain, no answer"},
      {Form::kJobStop, Blackhole(), true, true, "job stop flag, no answer"},
      {Form::kTwoStops, Blackhole(), false, true, "two stop flags, no answer"},
      {Form::kPlain, Closed(), true, false, "plain, refused"},
      {Form::kJobStop, Closed(), true, true, "job stop flag, refused"},
      {Form::kTwoStops, Closed(), false, true, "two stop flags, refused"},
  };
  for (const Case& c : cases) {
    // Resets the log and the record between cases, since the fixture ran SetUp only once.
    SetUp();
    TraceCollector::Clear();
    EXPECT_EQ(-1, ConnectBy(c.form, c.port, &stop_, &partStop_)) << c.what;
    const std::vector<HookCall> calls = Calls();
    if (c.reports) {
      ASSERT_EQ(3u, calls.size()) << c.what;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(i, calls[static_cast<size_t>(i)].timeouts) << c.what;
        EXPECT_EQ(L"timeout", calls[static_cast<size_t>(i)].msg) << c.what;
      }
    } else {
      EXPECT_TRUE(calls.empty()) << c.what;
      down::FailureRecordLock hold;
      EXPECT_TRUE(down::DownFailureRecord().msg.empty()) << c.what;
    }
    // Three try traces and one give-up trace for each failing stop-flag connect, whether the peer
    // was silent or refused.
    EXPECT_EQ(c.traces ? 3 : 0, TraceCollector::Count(kTryTrace)) << c.what;
    EXPECT_EQ(c.traces ? 1 : 0, TraceCollector::Count(kGaveUpTrace)) << c.what;
  }
}

TEST_F(ConnectTest, ConnectsToListeningPeer) {
  for (Form form : {Form::kPlain, Form::kJobStop, Form::kTwoStops}) {
    EXPECT_EQ(0, ConnectBy(form, testpeers::Port("NGINX_PORT"), &stop_, &partStop_));
  }
  EXPECT_TRUE(Calls().empty());
}

// At 3000 ms a try, three waited time-outs would take about 9 s. Finishing under 1500 ms shows
// that each refusal ends its try at once.
TEST_F(ConnectTest, RefusedPortDetectedWithoutWaitingTheTimeOut) {
  down::MutableTestSettings().connectTimeoutMs = 3000;
  const DWORD begin = GetTickCount();
  EXPECT_EQ(-1, ConnectBy(Form::kJobStop, Closed(), &stop_, &partStop_));
  EXPECT_LT(GetTickCount() - begin, 1500u) << "a refused connect waited for its time-out";
  EXPECT_EQ(3u, Calls().size());
}

// A failed name lookup sets the record's msg but never calls the hook, in both forms.
TEST_F(ConnectTest, UnknownHostRecordsLookupFailureWithoutHook) {
  down::ScopedSocket s;
  EXPECT_EQ(-1, down::ConnWithTime(s.out(), 8, 15, "no-such-host.invalid", 80, &stop_));
  EXPECT_EQ(-1, down::ConnectWithTimeout(s.out(), 8, 15, "no-such-host.invalid", 80));
  EXPECT_TRUE(Calls().empty());
  down::FailureRecordLock hold;
  EXPECT_EQ(L"dat gethostbyname fail", down::DownFailureRecord().msg);
}

TEST_F(ConnectTest, BuildsWithoutFailureReportsRecordNothing) {
  for (const down::DownPolicy& policy : {down::kVantoraPolicy, down::kOsprelPolicy}) {
    down::SetActivePolicy(policy);
    EXPECT_EQ(-1, ConnectBy(Form::kPlain, Closed(), &stop_, &partStop_));
    EXPECT_EQ(-1, ConnectBy(Form::kJobStop, Blackhole(), &stop_, &partStop_));
    down::ScopedSocket s;
    EXPECT_EQ(-1, down::ConnectWithTimeout(s.out(), 8, 15, "no-such-host.invalid", 80));
  }
  EXPECT_TRUE(Calls().empty());
  down::FailureRecordLock hold;
  EXPECT_TRUE(down::DownFailureRecord().msg.empty());
}

TEST_F(ConnectTest, MissingArgumentsFail) {
  down::ScopedSocket s;
  EXPECT_EQ(-1, down::ConnWithTime(s.out(), 8, 15, "127.0.0.1", testpeers::Port("NGINX_PORT"), nullptr));
  EXPECT_EQ(-1, down::ConnWithTime(s.out(), 8, 15, "127.0.0.1", testpeers::Port("NGINX_PORT"), &stop_, nullptr));
  EXPECT_EQ(-1, down::ConnectWithTimeout(s.out(), 8, 15, "", testpeers::Port("NGINX_PORT")));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ConnectTest, StopFlagEndsTheTriesAndWakesAWaitingTry) {
  // A flag already raised means no try is made, and a part stop alone ends the two-stop form.
  // Neither case is reported.
  stop_ = 1;
  EXPECT_EQ(-1, ConnectBy(Form::kJobStop, testpeers::Port("NGINX_PORT"), &stop_, &partStop_));
  partStop_ = 1;
  stop_ = 0;
  EXPECT_EQ(-1, ConnectBy(Form::kTwoStops, testpeers::Port("NGINX_PORT"), &stop_, &partStop_));
  EXPECT_TRUE(Calls().empty());

  // One try of 8 s against a peer that never answers: a stop raised during
  // the wait ends it within a wait slice, and a stopped try is not reported.
  partStop_ = 0;
  down::MutableTestSettings().connectTimeoutMs = -1;
  down::MutableTestSettings().connectTries = 1;
  // Each flag in turn is raised from another thread after 100 ms, while the single try waits on
  // the silent peer.
  for (down::StopFlag* raised : {&stop_, &partStop_}) {
    stop_ = 0;
    partStop_ = 0;
    std::atomic<DWORD> raisedAt{0};
    std::thread stopper([raised, &raisedAt] {
      Sleep(100);
      raisedAt = GetTickCount();
      *raised = 1;
    });
    EXPECT_EQ(-1, ConnectBy(Form::kTwoStops, Blackhole(), &stop_, &partStop_));
    const DWORD ended = GetTickCount();
    stopper.join();
    // Timed from the raise, so a slow thread start does not count.
    EXPECT_LT(ended - raisedAt.load(), 700u);
  }
  EXPECT_TRUE(Calls().empty());
}

// The report's own request, made from inside the hook, fails on a dead port.
void ConnectFromInsideHook() {
  down::ScopedSocket s;
  // Made from inside the hook, this connect fails on every try. Calls and mostInside show that it
  // neither re-enters the hook nor adds reports.
  down::ConnectWithTimeout(s.out(), 8, 15, "127.0.0.1", testpeers::Port("CLOSED_PORT"));
}

TEST_F(ConnectTest, HookConnectingToDeadPortDoesNotReportItself) {
  g_log.extra = &ConnectFromInsideHook;
  EXPECT_EQ(-1, ConnectBy(Form::kPlain, Closed(), &stop_, &partStop_));
  const std::vector<HookCall> calls = Calls();
  ASSERT_EQ(3u, calls.size());
  // The counts 0, 1 and 2 are the outer connect's tries, untouched by the nested failures.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(i, calls[static_cast<size_t>(i)].timeouts);
  EXPECT_EQ(1, g_log.mostInside.load());
}

// Holds the hook for a while, so failures on other threads happen meanwhile.
void SlowHook() { Sleep(300); }

// SlowHook keeps the first report running for 300 ms while two other threads fail. All three
// reports still arrive, one at a time, so a running report delays other threads' reports rather
// than dropping them.
TEST_F(ConnectTest, FailuresOnOtherThreadsAreReportedAfterARunningReport) {
  g_log.extra = &SlowHook;
  down::MutableTestSettings().connectTries = 1;
  std::thread reporter([] { ConnectFromInsideHook(); });  // its one try enters the slow hook
  const DWORD start = GetTickCount();
  bool entered = false;
  while (!(entered = g_log.inside.load() != 0) && GetTickCount() - start < testtime::Scaled(10000)) Sleep(1);
  EXPECT_TRUE(entered) << "the first report never ran";
  // Two more failures on other threads while the first report runs.
  std::thread second([] { ConnectFromInsideHook(); });
  std::thread third([] { ConnectFromInsideHook(); });
  reporter.join();
  second.join();
  third.join();
  // Three calls in all: one for each thread's single try.
  EXPECT_EQ(3u, Calls().size()) << "failures of other threads were dropped during a report";
  EXPECT_EQ(1, g_log.mostInside.load()) << "reports overlapped";
}

}  // namespace
