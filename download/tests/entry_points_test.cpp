// The entry points: argument checks, the job registry and NN_Stop, and the
// exported names of the deliverables' export files.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "down_job.h"
#include "entry_core.h"
#include "list_test_support.h"
#include "module.h"
#include "time_factor.h"

namespace {

using listtest::TraceCapture;

class EntryPointTest : public testing::Test {
 protected:
  void SetUp() override { listtest::UseFastSettings(); }
};

struct ArgumentCase {
  const char* what;
  const char* urls;
  bool nullFolder;
  std::string folder;
  const char* trace;
};

TEST_F(EntryPointTest, RefusedArgumentsGiveZeroWithTheirTrace) {
  const std::string good = "http://127.0.0.1:1/a.bin\r\n";
  const std::string folder = listtest::FreshFolder("args");
  const ArgumentCase cases[] = {
      {"null list", nullptr, false, folder, "input null\n"},
      {"null folder", good.c_str(), true, "", "input null\n"},
      {"empty folder", good.c_str(), false, "", "input szPath error\n"},
      {"one URL without its terminator", "http://127.0.0.1:1/a.bin", false, folder, "no find \\r\\n\n"},
      {"empty list", "", false, folder, "no find \\r\\n\n"},
      {"folder of 259 bytes", good.c_str(), false, "C:\\" + std::string(256, 'f'), "input szPath error\n"},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    TraceCapture trace;
    EXPECT_EQ(kDownFailed, down::RunListDownload(c.urls, c.nullFolder ? nullptr : c.folder.c_str(), nullptr, 5, 500,
                                                 down::kVantoraPolicy));
    EXPECT_TRUE(trace.Contains(c.trace)) << trace.All();
    EXPECT_TRUE(trace.Contains("NN_nn in --> id: 5")) << trace.All();
    EXPECT_TRUE(trace.Contains("NN_nn out <-- id: 5, exit: 0")) << trace.All();
  }
}

TEST_F(EntryPointTest, FolderOf258BytesIsAcceptedByTheEntryPoint) {
  // Fits the 260-byte buffer with the separator the setup appends; refused
  // only later because no file name fits behind it.
  TraceCapture trace;
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string base = temp;
  const std::string folder = base + std::string(258 - base.size(), 'f');
  ASSERT_EQ(258u, folder.size());
  down::RunListDownload("http://127.0.0.1:1/a.bin\r\n", folder.c_str(), nullptr, 5, 500, down::kVantoraPolicy);
  EXPECT_FALSE(trace.Contains("input szPath error")) << trace.All();
}

TEST_F(EntryPointTest, UninitialisedLibraryRefusesEveryEntryPoint) {
  down::DownLibCleanup();
  {
    TraceCapture trace;
    EXPECT_EQ(kDownFailed, down::RunListDownload("http://127.0.0.1:1/a\r\n", "C:\\x", nullptr, 1, 500,
                                                 down::kPlayPolicy));
    EXPECT_EQ(0, down::StopJob(1));
    EXPECT_TRUE(trace.Contains("init fail")) << trace.All();
    EXPECT_FALSE(trace.Contains("NN_nn in")) << trace.All();
  }
  down::DownLibInit();
  EXPECT_TRUE(down::DownLibInitialised());
}

TEST_F(EntryPointTest, StopOfAnUnknownIdGivesZero) {
  TraceCapture trace;
  EXPECT_EQ(0, down::StopJob(4242));
  EXPECT_TRUE(trace.Contains("NN_Stop in --> id: 4242")) << trace.All();
  EXPECT_TRUE(trace.Contains("NN_stop out <-- id: null")) << trace.All();
}

// The start of the socket layer's trace line for a connect try that timed out.
constexpr char kConnectTryTimedOut[] = "\xb3\xac\xca\xb1\xa3\xba";

// Waits until count jobs with id are registered; false after 5 s.
bool WaitForRegistered(int id, size_t count) {
  for (int i = 0; i < 500; ++i) {
    {
      down::JobListLockHold hold;
      const auto& jobs = down::RegisteredJobs();
      const auto withId = [id](const std::shared_ptr<down::CDownBase>& job) { return job->Id() == id; };
      if (static_cast<size_t>(std::count_if(jobs.begin(), jobs.end(), withId)) >= count) return true;
    }
    Sleep(10);
  }
  return false;
}

// A job that stays in its size queries until stopped: the black-hole peer
// never answers a connect, and the tries go on for far longer than the test.
std::future<int> StartHangingJob(int id, const std::string& folder) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testpeers::Port("BLACKHOLE_PORT")) + "/big.bin\r\n";
  return std::async(std::launch::async, [=] {
    return down::RunListDownload(url.c_str(), folder.c_str(), nullptr, id, 500, down::kVantoraPolicy);
  });
}

class StopTest : public EntryPointTest {
 protected:
  void SetUp() override {
    EntryPointTest::SetUp();
    ASSERT_TRUE(testpeers::Available());
    down::MutableTestSettings().connectTimeoutMs = 200;
    down::MutableTestSettings().connectTries = 1000;
  }
};

TEST_F(StopTest, StopDuringSizeQueriesEndsTheJobWithMinus199) {
  TraceCapture trace;
  const std::string folder = listtest::FreshFolder("stopsize");
  std::future<int> job = StartHangingJob(31, folder);
  ASSERT_TRUE(WaitForRegistered(31, 1));
  // Inside the size queries once their first connect try has timed out
  // (the socket layer's per-try trace line).
  ASSERT_TRUE(trace.WaitFor(kConnectTryTimedOut)) << trace.All();
  ASSERT_EQ(std::future_status::timeout, job.wait_for(std::chrono::milliseconds(0)));
  const DWORD before = GetTickCount();
  EXPECT_EQ(1, down::StopJob(31));
  EXPECT_LT(GetTickCount() - before, 1000u);
  ASSERT_EQ(std::future_status::ready, job.wait_for(std::chrono::milliseconds(testtime::Scaled(2000))));
  EXPECT_EQ(kDownStopped, job.get());
  EXPECT_TRUE(trace.Contains("NN_nn out <-- id: 31, exit: -199")) << trace.All();
  EXPECT_TRUE(trace.Contains("NN_stop out <-- id: 31")) << trace.All();
  EXPECT_FALSE(listtest::FileExists(folder + "big.bin.hv!"));
}

TEST_F(StopTest, OnlyTheFirstRegisteredJobWithTheIdIsStopped) {
  const std::string folder = listtest::FreshFolder("twojobs");
  std::future<int> first, second, other;
  struct StopLeftovers {  // a failed check must not leave the futures waiting for hanging jobs
    ~StopLeftovers() {
      while (down::StopJob(77) || down::StopJob(78)) {
      }
    }
  } stopLeftovers;
  first = StartHangingJob(77, folder);
  ASSERT_TRUE(WaitForRegistered(77, 1));  // registered before the second one starts
  second = StartHangingJob(77, folder);
  other = StartHangingJob(78, folder);
  ASSERT_TRUE(WaitForRegistered(77, 2));
  ASSERT_TRUE(WaitForRegistered(78, 1));
  EXPECT_EQ(1, down::StopJob(77));
  ASSERT_EQ(std::future_status::ready, first.wait_for(std::chrono::milliseconds(testtime::Scaled(2000))));
  EXPECT_EQ(kDownStopped, first.get());
  EXPECT_EQ(std::future_status::timeout, second.wait_for(std::chrono::milliseconds(300)));
  EXPECT_EQ(std::future_status::timeout, other.wait_for(std::chrono::milliseconds(0)));
  // The second job with the id is now the first one registered.
  EXPECT_EQ(1, down::StopJob(77));
  EXPECT_EQ(kDownStopped, second.get());
  EXPECT_EQ(1, down::StopJob(78));
  EXPECT_EQ(kDownStopped, other.get());
  EXPECT_EQ(0, down::StopJob(77));
}

TEST_F(StopTest, StopOfAJobThatEndsMeanwhileStillReturns) {
  // The job ends on its own (refused URL) while stops race with it: every
  // NN_Stop that found it must come back, and the job ends 0 or, when a stop
  // found it first, -199.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::atomic<bool> done{false};
    std::future<void> stopper = std::async(std::launch::async, [&] {
      while (!done) down::StopJob(90);
    });
    const int result =
        down::RunListDownload("http://127.0.0.1:1/\r\n", "C:\\", nullptr, 90, 500, down::kVantoraPolicy);
    done = true;
    // What this catches is a stop that never returns; the bound only leaves
    // room for a loaded machine, where the stopping thread can wait its turn
    // for seconds (it once took over 2 s beside a full parallel run).
    ASSERT_EQ(std::future_status::ready, stopper.wait_for(std::chrono::milliseconds(testtime::Scaled(30000))))
        << "an NN_Stop never returned";
    EXPECT_TRUE(result == kDownFailed || result == kDownStopped) << result;
  }
}

// How the first run of a job ends.
enum class Road { kStopped, kFailed, kDone };

struct RestartCase {
  const char* what;
  bool mirror;       // the mirror job, else the list job
  Road road;
  const char* path;  // the fault peer's behaviour for the first run
  int firstResult;
};

int RunJob(bool mirror, const std::string& urls, const std::string& folder, HWND window, int id) {
  return mirror ? down::RunMirrorDownload(urls.c_str(), folder.c_str(), window, id, 50, down::kPlayPolicy)
                : down::RunListDownload(urls.c_str(), folder.c_str(), window, id, 50, down::kVantoraPolicy);
}

TEST_F(EntryPointTest, TheSameJobStartsAgainAtOnceHoweverItEnded) {
  ASSERT_TRUE(testpeers::Available());
  down::MutableTestSettings().mirrorHttpRestartDelayMs = 20;
  const std::string bytes = listtest::PatternBytes(200000, 21);  // two parts for the list job
  const RestartCase cases[] = {
      {"list, stopped", false, Road::kStopped, "trickle/20/", kDownStopped},
      {"list, failed (every answer ends short)", false, Road::kFailed, "half/", kDownFailed},
      {"list, done", false, Road::kDone, "file/", kDownComplete},
      {"mirror, stopped", true, Road::kStopped, "trickle/20/", kDownFailed},
      {"mirror, failed (no byte ever comes)", true, Road::kFailed, "stall/10/", kDownFailed},
      {"mirror, done", true, Road::kDone, "file/", kDownComplete},
  };
  int id = 600;
  for (const RestartCase& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    const std::string name = listtest::UniqueName("again") + ".bin";
    listtest::Serve(name, bytes);
    const std::string folder = listtest::FreshFolder("again");
    const std::string base = testpeers::BaseUrl("FAULT_PORT") + "/";
    // Taken at the job's first progress message and kept past its return,
    // as an NN_Stop that still waits keeps the ended job: whatever the job
    // leaves open stays open while the same job starts again.
    std::mutex holdLock;
    std::shared_ptr<down::CDownBase> hold;
    listtest::ProgressWindow window;
    window.OnMessage([&](const DownProgress& block) {
      std::lock_guard<std::mutex> guard(holdLock);
      if (!hold) {
        down::JobListLockHold list;
        hold = down::FindFirstJob(block.id);
      }
      if (c.road == Road::kStopped && hold && block.done > 0) hold->RequestStop();
    });
    EXPECT_EQ(c.firstResult, RunJob(c.mirror, base + c.path + name + "\r\n", folder, window.get(), id));
    {
      std::lock_guard<std::mutex> guard(holdLock);
      ASSERT_TRUE(hold) << "no progress message while the job ran";
    }
    EXPECT_EQ(kDownComplete, RunJob(c.mirror, base + "file/" + name + "\r\n", folder, nullptr, id));
    EXPECT_TRUE(listtest::ReadFileBytes(folder + name) == bytes);
    std::lock_guard<std::mutex> guard(holdLock);
    hold.reset();
  }
}

struct ExportCase {
  const char* what;
  const char* unixPath;
};

TEST(ExportNames, DeliverableDllsExportTheEntryPointsByPlainNames) {
  const ExportCase cases[] = {{"play", PLAY_EXPORTS_DLL}, {"vantora", VANTORA_EXPORTS_DLL}};
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.what);
    HMODULE dll = LoadLibraryA(testpeers::UnixToWinePath(c.unixPath).c_str());
    ASSERT_NE(nullptr, dll) << GetLastError();
    using DownFn = int(WINAPI*)(const char*, const char*, HWND, int, UINT);
    using StopFn = int(WINAPI*)(int);
    auto downNN = reinterpret_cast<DownFn>(reinterpret_cast<void*>(GetProcAddress(dll, "NN_Down_nn")));
    auto downN1 = reinterpret_cast<DownFn>(reinterpret_cast<void*>(GetProcAddress(dll, "NN_Down_n1")));
    auto stop = reinterpret_cast<StopFn>(reinterpret_cast<void*>(GetProcAddress(dll, "NN_Stop")));
    ASSERT_NE(nullptr, downNN);
    ASSERT_NE(nullptr, downN1);
    ASSERT_NE(nullptr, stop);
    EXPECT_EQ(0, stop(123456));
    EXPECT_EQ(0, downNN(nullptr, "C:\\", nullptr, 1, 500));
    FreeLibrary(dll);
  }
}

// play's mirror entry point called through its DLL (the library inside it,
// with its own state and settings), not only found by name.
TEST(ExportNames, PlaysMirrorEntryPointFetchesAFileThroughTheDll) {
  ASSERT_TRUE(testpeers::Available());
  const std::string content = listtest::PatternBytes(300000, 21);
  const std::string name = listtest::UniqueName("dlln1") + ".bin";
  const std::string url = listtest::Serve(name, content);
  const std::string folder = listtest::FreshFolder("dlln1");
  HMODULE dll = LoadLibraryA(testpeers::UnixToWinePath(PLAY_EXPORTS_DLL).c_str());
  ASSERT_NE(nullptr, dll) << GetLastError();
  using DownFn = int(WINAPI*)(const char*, const char*, HWND, int, UINT);
  auto downN1 = reinterpret_cast<DownFn>(reinterpret_cast<void*>(GetProcAddress(dll, "NN_Down_n1")));
  ASSERT_NE(nullptr, downN1);
  EXPECT_EQ(1, downN1((url + "\r\n").c_str(), folder.c_str(), nullptr, 77, 500));
  EXPECT_TRUE(listtest::ReadFileBytes(folder + name) == content);
  EXPECT_FALSE(listtest::FileExists(folder + name + ".dat"));
  FreeLibrary(dll);
}

}  // namespace
