// The list download against nginx and the fault peer: sizes around the
// two-part limit, the Range requests, resume, stop, naming and failures.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "down_job.h"
#include "download/base_url.h"
#include "entry_core.h"
#include "list_test_support.h"
#include "time_factor.h"

namespace {

using listtest::FileExists;
using listtest::ReadFileBytes;
using listtest::TraceCapture;

// Tests run the real list download against the nginx and fault peers, so each one first requires
// both peers to be reachable.
class ListDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testpeers::Available());
    // The fast settings shorten the job's pauses. The base URL is cleared so that only the naming
    // test, which sets its own, uses base-rule names.
    listtest::UseFastSettings();
    down::SetBaseUrl(L"");
  }

  // The 50 passed on is the progress period the trickle test checks message spacing against. Id
  // defaults to 1, as the size test expects in every block.
  static int Run(const std::string& urls, const std::string& folder, const down::DownPolicy& policy,
                 HWND window = nullptr, int id = 1) {
    return down::RunListDownload(urls.c_str(), folder.c_str(), window, id, 50, policy);
  }

  // The fault peer reads behaviour from the leading path segments, e.g.
  // FaultUrl("drop/12000/x.bin"), and serves the named file under it.
  static std::string FaultUrl(const std::string& rest) { return testpeers::BaseUrl("FAULT_PORT") + "/" + rest; }

  // A finished file leaves neither its data file (".hv!") nor its progress file (".hv$").
  static void ExpectNoPartFiles(const std::string& path) {
    EXPECT_FALSE(FileExists(path + ".hv!")) << path;
    EXPECT_FALSE(FileExists(path + ".hv$")) << path;
  }
};

// The Range values nginx logged for name, without the size query's "-".
std::multiset<std::string> LoggedRanges(const std::string& name) {
  std::multiset<std::string> ranges;
  for (const std::string& line : listtest::NginxLogLines(name)) {
    const size_t at = line.find("bytes=");
    // Only requests that carried a Range show "bytes="; everything after it is kept, so
    // "bytes=0-25599" gives "0-25599".
    if (at != std::string::npos) ranges.insert(line.substr(at + 6));
  }
  return ranges;
}

// Inclusive bounds, as in an HTTP Range header: Range(0, 25599) is the first 25600 bytes.
std::string Range(int64_t first, int64_t last) { return std::to_string(first) + "-" + std::to_string(last); }

// The 48 bytes of a progress file (".hv$") whose first slots are slots, the rest 0.
std::string ProgressFileBytes(std::initializer_list<int64_t> slots) {
  // Six 8-byte slots. The caller passes at most six values; slots it leaves out stay zero.
  std::string bytes(48, '\0');
  size_t at = 0;
  for (const int64_t value : slots) {
    // Little-endian: byte b holds bits 8b to 8b+7, so 30000 (0x7530) is stored as 0x30, 0x75 and
    // six zero bytes.
    for (int b = 0; b < 8; ++b) bytes[at + static_cast<size_t>(b)] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * b));
    at += 8;
  }
  return bytes;
}

TEST_F(ListDownloadTest, SizesAroundTheTwoPartLimitArriveWhole) {
  // 0 gets no Range at all, 51199 is the largest one-part size, 51200 the smallest two-part size,
  // and the odd sizes test how the halves split.
  const int64_t sizes[] = {0, 1, 51199, 51200, 51201, 204800, 204801, 1048577};
  const std::string folder = listtest::FreshFolder("sizes");
  std::string list;
  std::vector<std::string> names;
  std::vector<std::string> contents;
  for (int64_t size : sizes) {
    names.push_back(listtest::UniqueName("size" + std::to_string(size)) + ".bin");
    // Seeding the pattern with the size gives each file different bytes, so a mix-up between files
    // would show.
    contents.push_back(listtest::PatternBytes(static_cast<size_t>(size), static_cast<uint32_t>(size)));
    list += listtest::Serve(names.back(), contents.back()) + "\r\n";
  }
  listtest::ProgressWindow window;
  // Messages arriving after MarkReturned are flagged afterReturn, which the loop below forbids.
  ASSERT_EQ(kDownComplete, Run(list, folder, down::kVantoraPolicy, window.get()));
  window.MarkReturned();

  for (size_t i = 0; i < names.size(); ++i) {
    const int64_t size = sizes[i];
    SCOPED_TRACE("size " + std::to_string(size));
    bool exists = false;
    EXPECT_TRUE(ReadFileBytes(folder + names[i], &exists) == contents[i]);
    EXPECT_TRUE(exists);
    ExpectNoPartFiles(folder + names[i]);
    std::multiset<std::string> want;
    // For 51201, size/2 = 25600 gives "0-25599" and "25600-51200", so the second part takes the
    // odd byte. For 51199 the single range is "0-51198". Size 0 expects no Range request at all.
    if (size >= 51200) {
      want = {Range(0, size / 2 - 1), Range(size / 2, size - 1)};
    } else if (size > 0) {
      want = {Range(0, size - 1)};
    }
    EXPECT_EQ(want, LoggedRanges(names[i]));
  }

  int64_t total = 0;
  for (int64_t size : sizes) total += size;
  const auto messages = window.Messages();
  ASSERT_FALSE(messages.empty());
  // One counter covers the whole list: done never passes total and never goes back from one
  // message to the next.
  for (size_t i = 0; i < messages.size(); ++i) {
    EXPECT_FALSE(messages[i].afterReturn);
    EXPECT_EQ(kDownProgressTag, messages[i].lParam);
    EXPECT_EQ(1, messages[i].block.id);
    EXPECT_LE(messages[i].block.done, messages[i].block.total);
    if (i > 0) {
      EXPECT_GE(messages[i].block.done, messages[i - 1].block.done);
    }
  }
  // The last message is the worker's own: nothing running, done equal to total, and both equal to
  // the sum of every size.
  const DownProgress& last = messages.back().block;
  EXPECT_EQ(0, last.running);
  EXPECT_EQ(100, last.percent);
  EXPECT_EQ(total, last.done);
  EXPECT_EQ(total, last.total);
}

TEST_F(ListDownloadTest, ProgressWhileTricklingIsPeriodicMonotoneAndBounded) {
  const std::string name = listtest::UniqueName("trickle") + ".bin";
  // 40 KiB is below 51200, so the file is fetched as one part.
  const std::string bytes = listtest::PatternBytes(40 * 1024, 7);
  listtest::Serve(name, bytes);
  const std::string folder = listtest::FreshFolder("trickle");
  listtest::ProgressWindow window;
  const DWORD started = GetTickCount();
  ASSERT_EQ(kDownComplete, Run(FaultUrl("trickle/15/" + name) + "\r\n", folder, down::kVantoraPolicy, window.get(), 4));
  const DWORD ended = GetTickCount();
  window.MarkReturned();
  // The pause gives a late timer message time to arrive, so the afterReturn flag on it could be
  // seen.
  Sleep(100);
  EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
  const auto messages = window.Messages();
  ASSERT_GE(messages.size(), 5u);
  // Every message but the last comes while the part runs and already knows the total of 40960
  // bytes.
  for (size_t i = 0; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(1, messages[i].block.running);
    EXPECT_EQ(4, messages[i].block.id);
    EXPECT_LE(messages[i].block.done, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), messages[i].block.total);
    if (i > 0) {
      EXPECT_GE(messages[i].block.done, messages[i - 1].block.done);
    }
  }
  // The timer's messages (the last one is the worker's own).
  EXPECT_TRUE(listtest::NoFasterThanThePeriod(messages.size() - 1, started, ended, 50));
  EXPECT_FALSE(messages.back().afterReturn);
  EXPECT_EQ(0, messages.back().block.running);
  EXPECT_EQ(100, messages.back().block.percent);
}

TEST_F(ListDownloadTest, StopFromTheProgressWindowsOwnThreadDoesNotDeadlock) {
  // A cancel button: the window's thread calls NN_Stop inside the message,
  // while the timer thread waits for that message to return.
  const std::string name = listtest::UniqueName("cancel") + ".bin";
  listtest::Serve(name, listtest::PatternBytes(40 * 1024, 17));
  const std::string folder = listtest::FreshFolder("cancel");
  listtest::ProgressWindow window;
  // -1 means StopJob has not been called yet, so the handler stops the job only once, on the first
  // message with bytes done.
  std::atomic<int> stopResult{-1};
  window.OnMessage([&](const DownProgress& block) {
    if (block.done > 0 && block.running && stopResult == -1) stopResult = down::StopJob(block.id);
  });
  // The job runs on its own thread, while the test thread owns the window and calls StopJob from
  // inside its message handler.
  std::future<int> job = std::async(std::launch::async, [&] {
    return Run(FaultUrl("trickle/15/" + name) + "\r\n", folder, down::kVantoraPolicy, window.get(), 8);
  });
  // A deadlock would leave the future unready, so the wait is bounded and scaled by the time
  // factor.
  ASSERT_EQ(std::future_status::ready, job.wait_for(std::chrono::milliseconds(testtime::Scaled(5000))));
  EXPECT_EQ(kDownStopped, job.get());
  // StopJob returns 1 for the id of a running job, as every stop test here expects.
  EXPECT_EQ(1, stopResult.load());
  EXPECT_FALSE(FileExists(folder + name));
}

// Copies each progress block, passed by pointer in wParam, into the DownProgress whose address is
// stored in the window's user data. The address has to be set before the first message arrives.
LRESULT CALLBACK CountingProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DOWN_PROGRESS) {
    auto* last = reinterpret_cast<DownProgress*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    *last = *reinterpret_cast<const DownProgress*>(wParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The deferred future runs Run on this thread inside job.get(), so the window belongs to the
// thread the job runs on. The test passes only if sending progress to it does not stall the job.
TEST_F(ListDownloadTest, ProgressWindowOnTheJobsOwnThreadDoesNotHangTheJob) {
  const std::string name = listtest::UniqueName("samethread") + ".bin";
  const std::string bytes = listtest::PatternBytes(20 * 1024, 23);
  listtest::Serve(name, bytes);
  const std::string folder = listtest::FreshFolder("samethread");
  WNDCLASSW wc{};
  wc.lpfnWndProc = &CountingProgressProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SameThreadProgress";
  RegisterClassW(&wc);
  // HWND_MESSAGE makes a message-only window: it has no screen presence but can still receive
  // messages.
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(nullptr, window);
  DownProgress last{};
  // -1 marks that no message has arrived, so the check below can tell a final running == 0 from
  // silence.
  last.running = -1;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&last));
  std::future<int> job = std::async(std::launch::deferred, [&] {
    return Run(FaultUrl("trickle/10/" + name) + "\r\n", folder, down::kVantoraPolicy, window, 2);
  });
  EXPECT_EQ(kDownComplete, job.get());
  EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
  EXPECT_EQ(0, last.running);  // the last message still arrives
  EXPECT_EQ(100, last.percent);
  DestroyWindow(window);
}

// dropAfter is the number of bytes after which the fault peer cuts each answer.
struct DropCase {
  const char* what;
  size_t size;
  int dropAfter;
};

// The Ranges of a file whose every answer ends after dropAfter bytes: each
// part asks again from where the last answer ended, up to its own end.
std::multiset<std::string> RangesOfDroppedAnswers(int64_t size, int64_t dropAfter) {
  std::multiset<std::string> ranges;
  // Below 51200 half is the whole size, so the second loop starts at size and adds nothing. For
  // 60000 with drops every 20000, half is 30000 and the ranges are "0-29999", "20000-29999",
  // "30000-59999" and "50000-59999".
  const int64_t half = size >= 51200 ? size / 2 : size;
  for (const int64_t start : {int64_t{0}, half}) {
    const int64_t end = start == 0 ? half : size;
    for (int64_t first = start; first < end; first += dropAfter) ranges.insert(Range(first, end - 1));
  }
  return ranges;
}

TEST_F(ListDownloadTest, DroppedConnectionsResumeWithTheMissingRangesOnly) {
  // 1000000 splits into halves of 500000, and 500000 / 65536 rounds up to eight requests per part.
  const DropCase cases[] = {
      {"one part", 30000, 12000},
      {"two parts", 60000, 20000},
      // Every try moves the part on: more tries than a part that never
      // moves is given, and the file still completes.
      {"two parts, eight answers each", 1000000, 65536},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = listtest::UniqueName("drop") + ".bin";
    const std::string tag = listtest::UniqueName("dropTag");
    const std::string bytes = listtest::PatternBytes(c.size, 3);
    listtest::Serve(name, bytes);
    const std::string folder = listtest::FreshFolder("drop");
    // The "t-<tag>/" prefix marks these requests, so FaultPeerRanges(tag) returns only this run's
    // Range values.
    const std::string url = FaultUrl("t-" + tag + "/drop/" + std::to_string(c.dropAfter) + "/" + name);
    ASSERT_EQ(kDownComplete, Run(url + "\r\n", folder, down::kVantoraPolicy));
    EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
    ExpectNoPartFiles(folder + name);
    const auto ranges = listtest::FaultPeerRanges(tag);
    EXPECT_EQ(RangesOfDroppedAnswers(static_cast<int64_t>(c.size), c.dropAfter),
              std::multiset<std::string>(ranges.begin(), ranges.end()));
  }
}

// Bytes counted by a job run directly, so its counters can be read afterwards.
int64_t CountedBytes(const std::string& urls, const std::string& folder, int* result) {
  // Setup runs the job on this thread with no window. The job object outlives the run, so its
  // counter can be read after Setup returns.
  down::CDownNN job(3, down::kVantoraPolicy);
  *result = job.Setup(urls.c_str(), folder.c_str(), nullptr, 3, 50);
  return job.counters.block.done;
}

TEST_F(ListDownloadTest, CountersEndAtTheTotalAcrossRestartsAndResumes) {
  const std::string name = listtest::UniqueName("count") + ".bin";
  const std::string bytes = listtest::PatternBytes(90000, 6);
  listtest::Serve(name, bytes);
  const std::string folder = listtest::FreshFolder("count");
  int result = 0;
  // Part 0 completes, part 1 never does (every answer is the whole file,
  // ending where part 1 begins): the job fails with part 0 on disk and in its
  // slot.
  CountedBytes(FaultUrl("drop200/45000/" + name) + "\r\n", folder, &result);
  ASSERT_EQ(kDownFailed, result);
  // Resumed, with connections dropped every 12000 bytes (three short tries
  // per part, within the tries a part is given): every byte once.
  EXPECT_EQ(90000, CountedBytes(FaultUrl("drop/12000/" + name) + "\r\n", folder, &result));
  EXPECT_EQ(kDownComplete, result);
  EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
}

TEST_F(ListDownloadTest, StoppedJobResumesFromWhereItStopped) {
  // Parts longer than a receive block, so that a block reaches the disk and
  // its slot before the stop.
  const std::string name = listtest::UniqueName("stopresume") + ".bin";
  // Halves of 1000000 bytes, each longer than one receive block.
  const int64_t size = 2000000, half = size / 2;
  const std::string bytes = listtest::PatternBytes(static_cast<size_t>(size), 11);
  listtest::Serve(name, bytes);
  const std::string folder = listtest::FreshFolder("stopresume");
  std::future<int> job = std::async(std::launch::async, [&] {
    return Run(FaultUrl("trickle/2/" + name) + "\r\n", folder, down::kVantoraPolicy, nullptr, 55);
  });
  // Both parts have bytes on disk once their slots say so.
  const std::string progressPath = folder + name + ".hv$";
  // Slot 0 of the progress file is the size; slots 1 and 2 are the bytes done in each part.
  ASSERT_TRUE(listtest::WaitUntil([&] {
    const std::vector<int64_t> slots = listtest::ProgressSlots(progressPath);
    return slots[1] > 0 && slots[2] > 0;
  })) << "the parts never recorded bytes";
  EXPECT_EQ(1, down::StopJob(55));
  ASSERT_EQ(kDownStopped, job.get());
  EXPECT_FALSE(FileExists(folder + name));
  EXPECT_TRUE(FileExists(folder + name + ".hv!"));
  const std::vector<int64_t> slots = listtest::ProgressSlots(progressPath);
  // Both parts must have bytes done and neither may be complete, so the resume below has something
  // to ask for in each part.
  ASSERT_TRUE(slots[1] > 0 && slots[1] < half && slots[2] > 0 && slots[2] < half) << slots[1] << " " << slots[2];

  // The next job asks each part for exactly what its slot lacks.
  const std::string tag = listtest::UniqueName("rest");
  ASSERT_EQ(kDownComplete, Run(FaultUrl("t-" + tag + "/file/" + name) + "\r\n", folder, down::kVantoraPolicy));
  EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
  ExpectNoPartFiles(folder + name);
  const auto ranges = listtest::FaultPeerRanges(tag);
  // A slot counts bytes within its part, so part 1 resumes at half plus its slot: slots of 300000
  // and 200000 give "300000-999999" and "1200000-1999999".
  EXPECT_EQ((std::multiset<std::string>{Range(slots[1], half - 1), Range(half + slots[2], size - 1)}),
            std::multiset<std::string>(ranges.begin(), ranges.end()));
}

TEST_F(ListDownloadTest, StopDuringARestartDelayIsPromptAndKeepsThePartFiles) {
  // The 5000 ms delay keeps the job waiting after the first drop, so the stop lands inside that
  // wait.
  down::MutableTestSettings().partRestartDelayMs = 5000;  // the shipped pause before a restart
  const std::string name = listtest::UniqueName("restartstop") + ".bin";
  const std::string bytes = listtest::PatternBytes(30000, 8);
  listtest::Serve(name, bytes);
  const std::string folder = listtest::FreshFolder("restartstop");
  const std::string tag = listtest::UniqueName("restartTag");
  TraceCapture trace;
  std::future<int> job = std::async(std::launch::async, [&] {
    return Run(FaultUrl("t-" + tag + "/drop/1000/" + name) + "\r\n", folder, down::kVantoraPolicy, nullptr, 66);
  });
  // The first attempt has dropped and its thread ended ("tid: ..., exit: ..."
  // is its last act): the job waits to restart the part.
  ASSERT_TRUE(trace.WaitFor("tid: ")) << trace.All();
  const DWORD before = GetTickCount();
  EXPECT_EQ(1, down::StopJob(66));
  // StopJob has to return within 600 ms and the job within a further 500 ms, both far below the
  // 5000 ms delay.
  EXPECT_LT(GetTickCount() - before, 600u);
  ASSERT_EQ(std::future_status::ready, job.wait_for(std::chrono::milliseconds(500)));
  EXPECT_EQ(kDownStopped, job.get());
  // Exactly one Range request shows that the part was never restarted.
  EXPECT_EQ(1u, listtest::FaultPeerRanges(tag).size());
  EXPECT_FALSE(FileExists(folder + name));
  EXPECT_TRUE(FileExists(folder + name + ".hv!"));
  EXPECT_TRUE(FileExists(folder + name + ".hv$"));
}

TEST_F(ListDownloadTest, StopDuringThePartsStartPauseIsPrompt) {
  // The 5000 ms pause is long enough for the stop to come while both part threads still wait to
  // connect.
  down::MutableTestSettings().partStartPauseMs = 5000;  // longer than the shipped pause before connecting
  const std::string name = listtest::UniqueName("pausestop") + ".bin";
  listtest::Serve(name, listtest::PatternBytes(80000, 9));
  const std::string folder = listtest::FreshFolder("pausestop");
  TraceCapture trace;
  std::future<int> job = std::async(std::launch::async, [&] {
    return Run(listtest::Serve(name, listtest::PatternBytes(80000, 9)) + "\r\n", folder, down::kVantoraPolicy,
               nullptr, 67);
  });
  // Each part thread writes "file, part, start, length, done" just before its
  // pause: "..., 0, 40000, 0" and "..., 40000, 40000, 0".
  ASSERT_TRUE(trace.WaitFor(", 40000, 0", 2)) << trace.All();
  EXPECT_EQ(1, down::StopJob(67));
  // Prompt means well inside the 5 s pause; under emulation the bound grows
  // with the time factor but stays at half the pause.
  const DWORD promptMs = std::min<DWORD>(testtime::Scaled(500), 2500);
  ASSERT_EQ(std::future_status::ready, job.wait_for(std::chrono::milliseconds(promptMs)));
  EXPECT_EQ(kDownStopped, job.get());
  EXPECT_FALSE(FileExists(folder + name));
}

TEST_F(ListDownloadTest, JobStoppedAfterEveryFileCompletedStillGivesMinus199) {
  // The stop comes with the last message, sent once every file is complete.
  const std::string name = listtest::UniqueName("stoplast") + ".bin";
  const std::string url = listtest::Serve(name, listtest::PatternBytes(3000, 31));
  const std::string folder = listtest::FreshFolder("stoplast");
  listtest::ProgressWindow window;
  std::atomic<int> stopResult{-1};
  std::atomic<int64_t> doneAtStop{-1};
  window.OnMessage([&](const DownProgress& block) {
    // running == 0 is the worker's final message, sent only after the file is complete, so the
    // stop comes after all the work is done.
    if (block.running == 0) {
      doneAtStop = block.done;
      stopResult = down::StopJob(block.id);
    }
  });
  // Even with every file complete, a stop during the last message makes the result kStopped.
  EXPECT_EQ(kDownStopped, Run(url + "\r\n", folder, down::kVantoraPolicy, window.get(), 71));
  EXPECT_EQ(1, stopResult.load());
  // done at the stop must be the full 3000 bytes, showing the file really was complete.
  EXPECT_EQ(3000, doneAtStop.load()) << "the stop did not come after the file completed";
}

TEST_F(ListDownloadTest, TwoJobsAtOnceEachMessageCarriesItsOwnId) {
  struct Running {
    int id;
    std::string name, bytes, folder;
    listtest::ProgressWindow window;
    std::future<int> job;
  } jobs[2];
  for (int i = 0; i < 2; ++i) {
    Running& r = jobs[i];
    // Ids 81 and 82 differ, so a message carrying the wrong job's id would fail the per-window
    // check below.
    r.id = 81 + i;
    r.name = listtest::UniqueName("twoatonce") + ".bin";
    r.bytes = listtest::PatternBytes(40 * 1024, 50 + i);
    listtest::Serve(r.name, r.bytes);
    r.folder = listtest::FreshFolder("twoatonce");
  }
  for (Running& r : jobs) {
    // The lambda captures r by reference. That is sound because jobs outlives both futures, which
    // are read before the array goes out of scope.
    r.job = std::async(std::launch::async, [&r] {
      return Run(FaultUrl("trickle/15/" + r.name) + "\r\n", r.folder, down::kVantoraPolicy, r.window.get(), r.id);
    });
  }
  for (Running& r : jobs) {
    EXPECT_EQ(kDownComplete, r.job.get()) << r.id;
    EXPECT_TRUE(ReadFileBytes(r.folder + r.name) == r.bytes) << r.id;
  }
  std::vector<listtest::ProgressWindow::Message> messages[2] = {jobs[0].window.Messages(),
                                                                  jobs[1].window.Messages()};
  for (int i = 0; i < 2; ++i) {
    ASSERT_GE(messages[i].size(), 3u) << jobs[i].id;
    for (const auto& m : messages[i]) EXPECT_EQ(jobs[i].id, m.block.id);
  }
  // They ran at the same time: each job's messages began before the other's ended.
  EXPECT_LT(static_cast<int32_t>(messages[0].front().tick - messages[1].back().tick), 0);
  EXPECT_LT(static_cast<int32_t>(messages[1].front().tick - messages[0].back().tick), 0);
}

TEST_F(ListDownloadTest, OnePartFileResumesAcrossJobsFromItsDataFilesLength) {
  // The long delay holds the job after the drop at 12000 bytes until the stop comes, so nothing
  // more is written.
  down::MutableTestSettings().partRestartDelayMs = 5000;  // the job waits after the drop until stopped
  const std::string name = listtest::UniqueName("oneresume") + ".bin";
  const std::string bytes = listtest::PatternBytes(30000, 33);
  listtest::Serve(name, bytes);
  const std::string folder = listtest::FreshFolder("oneresume");
  TraceCapture trace;
  std::future<int> job = std::async(std::launch::async, [&] {
    return Run(FaultUrl("drop/12000/" + name) + "\r\n", folder, down::kVantoraPolicy, nullptr, 72);
  });
  ASSERT_TRUE(trace.WaitFor("tid: ")) << trace.All();  // the first attempt ended after 12000 bytes
  EXPECT_EQ(1, down::StopJob(72));
  ASSERT_EQ(kDownStopped, job.get());
  // For one part the data file holds exactly the bytes received, so its length is the resume
  // point.
  ASSERT_TRUE(ReadFileBytes(folder + name + ".hv!") == bytes.substr(0, 12000));

  const std::string tag = listtest::UniqueName("oneresumeTag");
  ASSERT_EQ(kDownComplete, Run(FaultUrl("t-" + tag + "/file/" + name) + "\r\n", folder, down::kVantoraPolicy));
  // The second job asks only for "12000-29999", the bytes past the data file's length.
  EXPECT_EQ(std::vector<std::string>{"12000-29999"}, listtest::FaultPeerRanges(tag));
  EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
  ExpectNoPartFiles(folder + name);
}

TEST_F(ListDownloadTest, StoppedJobsLastMessageArrivesLiveWithItsLastCounts) {
  const std::string name = listtest::UniqueName("stoplive") + ".bin";
  const int64_t size = 40 * 1024;
  listtest::Serve(name, listtest::PatternBytes(static_cast<size_t>(size), 34));
  const std::string folder = listtest::FreshFolder("stoplive");
  listtest::ProgressWindow window;
  std::future<int> job = std::async(std::launch::async, [&] {
    return Run(FaultUrl("trickle/15/" + name) + "\r\n", folder, down::kVantoraPolicy, window.get(), 73);
  });
  ASSERT_TRUE(listtest::WaitUntil([&] {
    const auto messages = window.Messages();
    return !messages.empty() && messages.back().block.done > 0;
  }));
  EXPECT_EQ(1, down::StopJob(73));
  ASSERT_EQ(kDownStopped, job.get());
  window.MarkReturned();

  const auto messages = window.Messages();
  ASSERT_GE(messages.size(), 2u);
  const auto& last = messages.back();
  // The message before the last is the final timer tick. The stop message may add bytes to it but
  // never lose any.
  const auto& tick = messages[messages.size() - 2];
  EXPECT_FALSE(last.afterReturn) << "the last message came after the entry point returned";
  EXPECT_EQ(kDownProgressTag, last.lParam);
  EXPECT_EQ(73, last.block.id);
  EXPECT_EQ(0, last.block.running);
  EXPECT_EQ(0.0, last.block.speed);
  // A stopped job reports no speed and no time left.
  EXPECT_EQ(0, last.block.hours + last.block.minutes + last.block.seconds);
  EXPECT_EQ(size, last.block.total);
  EXPECT_GE(last.block.done, tick.block.done);
  EXPECT_LT(last.block.done, size) << "a stopped job's last message claims the whole file";
  // percent is done × 100 / total in integer arithmetic: 20480 of 40960 gives 50.
  EXPECT_EQ(static_cast<int32_t>(last.block.done * 100 / size), last.block.percent);
}

TEST_F(ListDownloadTest, StopBetweenFilesKeepsTheFinishedOneUnderItsPartName) {
  const std::string first = listtest::UniqueName("firstdone") + ".bin";
  const std::string second = listtest::UniqueName("secondslow") + ".bin";
  const std::string firstBytes = listtest::PatternBytes(3000, 41);
  const std::string secondBytes = listtest::PatternBytes(40 * 1024, 42);
  const std::string firstUrl = listtest::Serve(first, firstBytes);
  const std::string secondUrl = listtest::Serve(second, secondBytes);
  const std::string folder = listtest::FreshFolder("between");
  const std::string tag = listtest::UniqueName("betweenTag");
  std::future<int> job = std::async(std::launch::async, [&] {
    return Run(firstUrl + "\r\n" + FaultUrl("t-" + tag + "/trickle/20/" + second) + "\r\n", folder,
               down::kVantoraPolicy, nullptr, 68);
  });
  // The wait ends once the fault peer has seen a Range for the second file, so the first file is
  // finished by then.
  listtest::WaitUntil([&] { return !listtest::FaultPeerRanges(tag).empty(); }, 5000);
  EXPECT_EQ(1, down::StopJob(68));
  ASSERT_EQ(kDownStopped, job.get());
  // Nothing takes its final name; the first file waits complete under its part name.
  EXPECT_FALSE(FileExists(folder + first));
  EXPECT_FALSE(FileExists(folder + second));
  // The first file is whole but still under its data-file name, because the job stopped before any
  // file was renamed.
  EXPECT_TRUE(ReadFileBytes(folder + first + ".hv!") == firstBytes);
  EXPECT_TRUE(FileExists(folder + second + ".hv!"));

  // The next job takes the first file from disk and fetches only the second.
  ASSERT_EQ(kDownComplete, Run(firstUrl + "\r\n" + secondUrl + "\r\n", folder, down::kVantoraPolicy));
  EXPECT_TRUE(ReadFileBytes(folder + first) == firstBytes);
  EXPECT_TRUE(ReadFileBytes(folder + second) == secondBytes);
  // A single Range for the first file means the second job took it from disk and did not fetch it
  // again.
  EXPECT_EQ(1u, LoggedRanges(first).size());
  ExpectNoPartFiles(folder + first);
  ExpectNoPartFiles(folder + second);
}

TEST_F(ListDownloadTest, DataFileThatCannotBeCreatedGivesTwoAndClosesWhatWasOpen) {
  const std::string first = listtest::UniqueName("opened") + ".bin";
  const std::string second = listtest::UniqueName("blocked") + ".bin";
  const std::string folder = listtest::FreshFolder("nodata");
  // A folder holds the second file's data-file name.
  ASSERT_TRUE(CreateDirectoryA((folder + second + ".hv!").c_str(), nullptr));
  TraceCapture trace;
  EXPECT_EQ(kDownDataFileError,
            Run(listtest::Serve(first, "abc") + "\r\n" + listtest::Serve(second, "def") + "\r\n", folder,
                down::kVantoraPolicy));
  // The trace holds the CreateFile failure, and the job returns the data-file error code rather
  // than plain failure.
  EXPECT_TRUE(trace.Contains("CreateFile error: ")) << trace.All();
  // The first file's part files were closed: they can be deleted now.
  EXPECT_TRUE(DeleteFileA((folder + first + ".hv!").c_str()));
  EXPECT_TRUE(DeleteFileA((folder + first + ".hv$").c_str()));
  // Every file's part files are opened before any fetch, so a failure here comes before any
  // request.
  EXPECT_TRUE(LoggedRanges(first).empty()) << "fetched although the job could not start";
}

// A server that ignores Range answers every part with the whole file: each
// part reads past the bytes before it, fresh or resumed, one part or two.
TEST_F(ListDownloadTest, ServerIgnoringRangesDeliversTheFileWhole) {
  struct Case {
    const char* what;
    size_t size;
    // For two parts each entry is a byte count within its part. For one part only entry 0 is used,
    // as the data file's length.
    int64_t doneOfPart[2];  // left by an earlier run (-1: no progress file)
    const char* behaviour = "range200/";
  } cases[] = {
      {"two parts, fresh", 600000, {-1, -1}},
      {"two parts, resumed", 600000, {12345, 290000}},
      {"one part, resumed", 3000, {2604, 0}},
      // Without a length each part reads the file to its end.
      {"two parts, resumed, no length", 600000, {12345, 290000}, "nolen200/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = listtest::UniqueName("norange") + ".bin";
    const std::string bytes = listtest::PatternBytes(c.size, 5);
    listtest::Serve(name, bytes);
    const std::string folder = listtest::FreshFolder("norange");
    // A negative entry 0 means a fresh start with no files left over.
    if (c.doneOfPart[0] >= 0) {
      // The bytes the earlier run wrote, the rest of the data file unwritten.
      const bool twoParts = c.size >= 51200;
      const size_t half = c.size / 2;
      // One part: the data file is only the done prefix, and the part slots stay 0. Resume then
      // follows the data file's length, e.g. 2604 of 3000 bytes.
      std::string data = bytes.substr(0, static_cast<size_t>(c.doneOfPart[0]));
      int64_t slots[2] = {0, 0};
      if (twoParts) {
        // Two parts: a zero-filled file of full size, with each part's done bytes copied in at its
        // start. For part 1 resumed by 290000, bytes 300000 to 589999 are copied.
        data = std::string(c.size, '\0');
        for (int i = 0; i < 2; ++i) {
          const size_t start = i == 0 ? 0 : half;
          const size_t done = static_cast<size_t>(c.doneOfPart[i]);
          data.replace(start, done, bytes, start, done);
          slots[i] = c.doneOfPart[i];
        }
      }
      ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".hv!", data));
      // Slot 0 records the size, and slots 1 and 2 record the parts' done counts for two-part
      // cases.
      ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".hv$",
                                           ProgressFileBytes({static_cast<int64_t>(c.size), slots[0], slots[1]})));
    }
    const DWORD before = GetTickCount();
    ASSERT_EQ(kDownComplete, Run(FaultUrl(c.behaviour + name) + "\r\n", folder, down::kVantoraPolicy));
    // Finishing under 5000 ms (scaled) shows the whole-file answers were used without any restart
    // pause.
    EXPECT_LT(GetTickCount() - before, testtime::Scaled(5000));  // no restarts
    EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
    ExpectNoPartFiles(folder + name);
  }
}

TEST_F(ListDownloadTest, PermanentFailuresEndWithZeroInBoundedTime) {
  const std::string folder = listtest::FreshFolder("fails");
  const std::string name = listtest::UniqueName("missing") + ".bin";
  const std::string cases[] = {
      FaultUrl("status/404/" + name),  // the size query fails
      "http://127.0.0.1:" + std::to_string(testpeers::Port("CLOSED_PORT")) + "/" + name,
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    const DWORD before = GetTickCount();
    EXPECT_EQ(kDownFailed, Run(url + "\r\n", folder, down::kVantoraPolicy));
    // A permanent failure must end the job quickly instead of retrying without end.
    EXPECT_LT(GetTickCount() - before, testtime::Scaled(5000));  // bounded, not endless retries
    EXPECT_FALSE(FileExists(folder + name));
  }
}

TEST_F(ListDownloadTest, AnswersThatAreNeverTheFileFailTheJobAndLeaveNothingToResume) {
  // The size query is served, every ranged request gets an answer that is
  // not the file's: without a limit the part would be restarted forever,
  // and no byte of such an answer may count as done for the next job.
  struct Case {
    const char* what;
    const char* behaviour;
    size_t size;
  } cases[] = {
      {"206 starting late", "badrange/", 70000},
      {"another version, 200 without length, one part", "other200/5000/", 30000},
      {"another version, 200 without length, two parts", "other200/5000/", 300000},
      {"a shorter version, 200 without length, two parts", "other200/-5000/", 300000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = listtest::UniqueName("refused") + ".bin";
    const std::string bytes = listtest::PatternBytes(c.size, 1);
    listtest::Serve(name, bytes);
    const std::string folder = listtest::FreshFolder("refused");
    const DWORD before = GetTickCount();
    EXPECT_EQ(kDownFailed, Run(FaultUrl(c.behaviour + name) + "\r\n", folder, down::kVantoraPolicy));
    EXPECT_LT(GetTickCount() - before, testtime::Scaled(5000));  // bounded, not endless retries
    EXPECT_FALSE(FileExists(folder + name));
    // A clean second run must complete from nothing, showing no byte of the refused answers was
    // kept as done.
    ASSERT_EQ(kDownComplete, Run(FaultUrl("file/" + name) + "\r\n", folder, down::kVantoraPolicy));
    EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
  }
}

TEST_F(ListDownloadTest, FailedSizeQueryKeepsAGoodFinalFile) {
  const std::string folder = listtest::FreshFolder("keep");
  const std::string name = listtest::UniqueName("keep") + ".bin";
  const std::string bytes = listtest::PatternBytes(1000, 9);
  listtest::WriteFileBytes(folder + name, bytes);
  // The size query answers 404, so nothing is known about the file. The final file already on disk
  // must survive untouched.
  EXPECT_EQ(kDownFailed, Run(FaultUrl("status/404/" + name) + "\r\n", folder, down::kVantoraPolicy));
  EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
}

TEST_F(ListDownloadTest, FinalFileOfTheRightLengthIsNotFetchedAgain) {
  const std::string folder = listtest::FreshFolder("present");
  const std::string name = listtest::UniqueName("present") + ".bin";
  const std::string bytes = listtest::PatternBytes(60000, 2);
  const std::string url = listtest::Serve(name, bytes);
  const std::string local = listtest::PatternBytes(60000, 99);  // same length, other bytes: kept as complete
  listtest::WriteFileBytes(folder + name, local);
  listtest::ProgressWindow window;
  EXPECT_EQ(kDownComplete, Run(url + "\r\n", folder, down::kVantoraPolicy, window.get()));
  EXPECT_TRUE(ReadFileBytes(folder + name) == local);
  // Only the length is compared with the served size, so the local file is not replaced and no
  // Range is requested.
  EXPECT_TRUE(LoggedRanges(name).empty());
  const auto messages = window.Messages();
  ASSERT_FALSE(messages.empty());
  // The present file's 60000 bytes still count as done, so progress ends at 100 percent.
  EXPECT_EQ(60000, messages.back().block.done);
  EXPECT_EQ(100, messages.back().block.percent);
}

struct StaleCase {
  const char* what;
  size_t size;
  // A dataSize of -2 writes a final file 10 bytes longer than the served one, so a matching length
  // cannot pass it as complete.
  int64_t dataSize;      // the left-over ".hv!"; -1: none (-2: a final file of another length instead)
  bool dataOfTheFile;    // the data file holds the file's first bytes (else other bytes)
  int64_t recordedSize;  // slot 0 of the left-over progress file; -2: no progress file
  int64_t doneOfPart[2]; // its slots 1 and 2
  // Only the one-part unconfirmed case sets the mark, to 1.
  int64_t mark = 0;      // its slot 3 (a one-part file's mark of unconfirmed bytes)
};

TEST_F(ListDownloadTest, StaleLeftoversNeverEndUpInTheFinalFile) {
  const StaleCase cases[] = {
      {"final file of another length", 30000, -2, false, -2, {0, 0}},
      {"progress file of another size", 30000, 50000, false, 99999, {16384, 0}},
      {"data file without a progress file", 30000, 20000, false, -2, {0, 0}},
      {"two-part file, progress of another size", 80000, 90000, false, 12345, {16384, 0}},
      {"progress file without its data file", 80000, -1, false, 80000, {16384, 0}},
      // Slots ahead of the data file (a crash or a full disk between the
      // slot's write and the data's): their parts are fetched again.
      {"both parts done, data file empty", 300000, 0, true, 300000, {150000, 150000}},
      {"both parts done, data file short", 300000, 1000, true, 300000, {150000, 150000}},
      {"second part's slot past the data file", 300000, 150000, true, 300000, {150000, 75000}},
      // A job ended during an answer that shows only at its end whether it
      // is the file's: the bytes it wrote are not confirmed.
      {"one part, every byte unconfirmed", 30000, 20000, false, 30000, {0, 0}, 1},
  };
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = listtest::FreshFolder("stale");
    const std::string name = listtest::UniqueName("stale") + ".bin";
    const std::string bytes = listtest::PatternBytes(c.size, 21);
    const std::string url = listtest::Serve(name, bytes);
    // A final file 10 bytes longer than the served one, which must not be taken as already
    // complete.
    if (c.dataSize == -2) listtest::WriteFileBytes(folder + name, listtest::PatternBytes(c.size + 10, 1));
    if (c.dataSize >= 0) {
      const size_t length = static_cast<size_t>(c.dataSize);
      // With dataOfTheFile false the data file holds foreign pattern-77 bytes. Only a full refetch
      // makes the final file match.
      listtest::WriteFileBytes(folder + name + ".hv!",
                               c.dataOfTheFile ? bytes.substr(0, length) : listtest::PatternBytes(length, 77));
    }
    if (c.recordedSize != -2) {
      listtest::WriteFileBytes(folder + name + ".hv$",
                               ProgressFileBytes({c.recordedSize, c.doneOfPart[0], c.doneOfPart[1], c.mark}));
    }
    ASSERT_EQ(kDownComplete, Run(url + "\r\n", folder, down::kVantoraPolicy));
    EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
    ExpectNoPartFiles(folder + name);
  }
}

TEST_F(ListDownloadTest, StaleDataThatCannotBeCutNeverCountsAsDone) {
  // A mapped view keeps a file from being cut shorter (while anyone may still
  // open it): the stale bytes must not be taken for the file's first bytes.
  const std::string folder = listtest::FreshFolder("nocut");
  const std::string name = listtest::UniqueName("nocut") + ".bin";
  const std::string bytes = listtest::PatternBytes(30000, 23);
  const std::string url = listtest::Serve(name, bytes);
  const std::string dataPath = folder + name + ".hv!";
  ASSERT_TRUE(listtest::WriteFileBytes(dataPath, listtest::PatternBytes(20000, 77)));  // no progress file
  // The file and mapping handles are closed at once, so the mapped view alone holds the file open
  // and keeps it from being cut.
  HANDLE file = CreateFileA(dataPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(file);
  ASSERT_NE(nullptr, mapping);
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);
  ASSERT_NE(nullptr, view);

  const int result = Run(url + "\r\n", folder, down::kVantoraPolicy);
  bool exists = false;
  const std::string got = ReadFileBytes(folder + name, &exists);
  // The job fails rather than count the 20000 bytes it could not cut.
  EXPECT_EQ(kDownFailed, result);
  // Any final file that did appear must be exactly the served bytes.
  EXPECT_FALSE(exists && got != bytes) << "a wrong final file";

  // With the view gone the stale data file can be cut, and a second run completes.
  UnmapViewOfFile(view);
  ASSERT_EQ(kDownComplete, Run(url + "\r\n", folder, down::kVantoraPolicy));
  EXPECT_TRUE(ReadFileBytes(folder + name) == bytes);
}

TEST_F(ListDownloadTest, FailedMoveOntoTheFinalNameFailsTheJob) {
  const char* cases[] = {"a folder has the name", "the old file is held open"};
  for (const char* what : cases) {
    SCOPED_TRACE(what);
    const std::string folder = listtest::FreshFolder("move");
    const std::string name = listtest::UniqueName("move") + ".bin";
    const std::string bytes = listtest::PatternBytes(3000, 31);
    const std::string url = listtest::Serve(name, bytes);
    HANDLE held = INVALID_HANDLE_VALUE;
    // Pointers are compared, which works because what walks the same cases array.
    if (what == cases[0]) {
      CreateDirectoryA((folder + name).c_str(), nullptr);
    } else {
      listtest::WriteFileBytes(folder + name, "old");
      // Sharing only reads keeps the old final file from being replaced while this handle stays
      // open.
      held = CreateFileA((folder + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(INVALID_HANDLE_VALUE, held);
    }
    EXPECT_EQ(kDownFailed, Run(url + "\r\n", folder, down::kVantoraPolicy));
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    // The fetched bytes wait under their part-file names for the next job.
    EXPECT_TRUE(ReadFileBytes(folder + name + ".hv!") == bytes);
    // The progress file stays with the data file, so the next job can see the bytes are complete.
    EXPECT_TRUE(FileExists(folder + name + ".hv$"));
  }
}

struct NamingCase {
  const char* what;
  const down::DownPolicy* policy;
  // These paths use forward slashes; the loop below turns them into backslashes for the file under
  // nginx's root.
  std::string servedPath;  // under nginx's root, with slashes
  std::string urlPath;     // as put in the list (may differ from servedPath to be refused)
  std::string localName;   // "" when refused
};

TEST_F(ListDownloadTest, LocalNamesByPolicy) {
  const std::string dir = listtest::UniqueName("names");
  // The served tree needs dir and dir\3 under nginx's root before files can be written there.
  CreateDirectoryA((testpeers::NginxRoot() + dir).c_str(), nullptr);
  CreateDirectoryA((testpeers::NginxRoot() + dir + "\\3").c_str(), nullptr);
  const std::string base = testpeers::BaseUrl("NGINX_PORT") + "/" + dir;
  // The base ends at dir, so under the play policy "dir/3/pack.bin" names "3-pack.bin" and
  // "dir/top.bin" names "top.bin".
  down::SetBaseUrl(std::wstring(base.begin(), base.end()));
  const NamingCase cases[] = {
      {"base rule: <n>/<package>", &down::kPlayPolicy, dir + "/3/pack.bin", dir + "/3/pack.bin", "3-pack.bin"},
      {"base rule: directly under the base", &down::kPlayPolicy, dir + "/top.bin", dir + "/top.bin", "top.bin"},
      {"base rule: not under the base", &down::kPlayPolicy, dir + "/x.bin", "elsewhere/x.bin", ""},
      {"last slash", &down::kVantoraPolicy, dir + "/3/last.bin", dir + "/3/last.bin", "last.bin"},
      {"last slash: nothing behind it", &down::kVantoraPolicy, dir + "/z.bin", dir + "/", ""},
      {"last slash: dot-dot", &down::kVantoraPolicy, dir + "/w.bin", dir + "/..", ""},
      {"last slash: backslash in the name", &down::kVantoraPolicy, dir + "/v.bin", dir + "/..\\..\\v.bin", ""},
  };
  for (const NamingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string outer = listtest::FreshFolder("naming");
    // The job writes into "in\" inside a fresh outer folder, so anything a refused name escapes to
    // beside it can be counted.
    const std::string folder = outer + "in\\";
    const std::string bytes = listtest::PatternBytes(2000, 4);
    std::string served = c.servedPath;
    for (char& ch : served) ch = ch == '/' ? '\\' : ch;
    listtest::WriteFileBytes(testpeers::NginxRoot() + served, bytes);
    TraceCapture trace;
    const int result =
        Run(testpeers::BaseUrl("NGINX_PORT") + "/" + c.urlPath + "\r\n", folder, *c.policy);
    if (c.localName.empty()) {
      EXPECT_EQ(kDownFailed, result);
      // A refused name fails the job and leaves this trace line.
      EXPECT_TRUE(trace.Contains("input szUrl error\n")) << trace.All();
      WIN32_FIND_DATAA found;
      // Every entry in the outer folder other than ".", ".." and "in" would be a file written
      // outside the job's folder.
      HANDLE find = FindFirstFileA((outer + "*").c_str(), &found);
      int entries = 0;
      if (find != INVALID_HANDLE_VALUE) {
        do {
          const std::string entry = found.cFileName;
          if (entry != "." && entry != ".." && entry != "in") ++entries;
        } while (FindNextFileA(find, &found));
        FindClose(find);
      }
      EXPECT_EQ(0, entries) << "written outside the folder";
    } else {
      EXPECT_EQ(kDownComplete, result) << trace.All();
      EXPECT_TRUE(ReadFileBytes(folder + c.localName) == bytes);
    }
  }
}

TEST_F(ListDownloadTest, RefusedUrlInTheListFailsTheWholeJob) {
  const std::string folder = listtest::FreshFolder("refusedlist");
  const std::string first = listtest::UniqueName("first") + ".bin";
  const std::string third = listtest::UniqueName("third") + ".bin";
  // The middle URL ends in a slash with nothing behind it, which the last-slash rule refuses.
  const std::string list = listtest::Serve(first, "abc") + "\r\n" + testpeers::BaseUrl("NGINX_PORT") + "/\r\n" +
                           listtest::Serve(third, "def") + "\r\n";
  TraceCapture trace;
  EXPECT_EQ(kDownFailed, Run(list, folder, down::kVantoraPolicy));
  EXPECT_TRUE(trace.Contains("input szUrl error\n"));
  EXPECT_FALSE(FileExists(folder + first));
  EXPECT_FALSE(FileExists(folder + third));
  // No request reached the first file, so every URL in the list is checked before anything is
  // fetched.
  EXPECT_TRUE(listtest::NginxLogLines(first).empty()) << "fetched before the list was checked";
}

TEST_F(ListDownloadTest, TextBehindTheLastTerminatorIsOneMoreUrl) {
  const std::string folder = listtest::FreshFolder("rest");
  const std::string a = listtest::UniqueName("a") + ".bin";
  const std::string b = listtest::UniqueName("b") + ".bin";
  // The second URL has no "\r\n" after it, yet it is still downloaded as the last entry.
  const std::string list = listtest::Serve(a, "first") + "\r\n" + listtest::Serve(b, "second");
  EXPECT_EQ(kDownComplete, Run(list, folder, down::kVantoraPolicy));
  EXPECT_EQ("first", ReadFileBytes(folder + a));
  EXPECT_EQ("second", ReadFileBytes(folder + b));
}

}  // namespace
