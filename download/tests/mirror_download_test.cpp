// The mirror download against nginx's four ports, the fault peer and the ftp
// peers: setup, transfers, takeover, resume log, stop.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/handles.h"
#include "base/text.h"
#include "down_job.h"
#include "fake_ftp_support.h"
#include "entry_core.h"
#include "module.h"
#include "list_test_support.h"
#include "resume_log.h"
#include "resume_log_bytes.h"
#include "temp_folder.h"
#include "time_factor.h"

namespace {

using listtest::FileExists;
using listtest::ReadFileBytes;
using listtest::TraceCapture;
using logtest::LogBytes;

std::string PortUrl(const char* portKey, const std::string& rest) {
  return "http://127.0.0.1:" + std::to_string(testpeers::Port(portKey)) + "/" + rest;
}

// Registered jobs with id (read under the job-list lock).
size_t CountRegistered(int id) {
  down::JobListLockHold hold;
  const auto& jobs = down::RegisteredJobs();
  return static_cast<size_t>(
      std::count_if(jobs.begin(), jobs.end(), [id](const std::shared_ptr<down::CDownBase>& job) { return job->Id() == id; }));
}

const char* const kHttpPorts[] = {"NGINX_PORT", "MIRROR_PORT_1", "MIRROR_PORT_2", "MIRROR_PORT_3"};

// Range values asked for name on every nginx port ("first-last"), without the size queries.
std::multiset<std::string> NginxRanges(const std::string& name) {
  std::multiset<std::string> ranges;
  std::vector<std::string> lines = listtest::NginxLogLines(name);
  std::istringstream in(ReadFileBytes(testpeers::UnixToWinePath(testpeers::Get("MIRROR_LOG"))));
  for (std::string line; std::getline(in, line);) {
    if (line.find("/" + name + " ") != std::string::npos) lines.push_back(line);
  }
  for (const std::string& line : lines) {
    const size_t at = line.find("bytes=");
    if (at != std::string::npos) ranges.insert(line.substr(at + 6));
  }
  return ranges;
}

// Whether nginx was asked for name from at least minFirst up to last.
bool AskedFromTo(const std::string& name, int64_t minFirst, const std::string& last) {
  for (const std::string& range : NginxRanges(name)) {
    const size_t dash = range.find('-');
    if (std::stoll(range.substr(0, dash)) >= minFirst && range.substr(dash + 1) == last) return true;
  }
  return false;
}

// Lines of the ftp peer's log naming name, and the REST lines that follow them.
std::vector<std::string> FtpLogLines() {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(testpeers::UnixToWinePath(testpeers::Get("FTP_LOG"))));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The sum of the done values of the log at path (read with delete sharing, as
// the job replaces the log meanwhile); -1 when it does not parse for size.
int64_t LoggedDone(const std::string& path, int64_t size) {
  std::vector<down::LogRecord> records;
  if (down::ParseLog(testfs::ReadWholeFile(base::NarrowToWide(path, CP_ACP)), size, &records) != down::LogCheck::kOk) {
    return -1;
  }
  int64_t done = 0;
  for (const down::LogRecord& r : records) done += r.done;
  return done;
}

// Requests the stop of the registered job id; does not wait (callable on a part thread).
void RequestStopOf(int id) {
  down::JobListLockHold hold;
  for (const std::shared_ptr<down::CDownBase>& job : down::RegisteredJobs()) {
    if (job->Id() == id) job->RequestStop();
  }
}

class MirrorDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testpeers::Available());
    listtest::UseFastSettings();
    down::TestSettings& s = down::MutableTestSettings();
    s.mirrorHttpRestartDelayMs = 20;
    s.mirrorFtpRestartDelayMs = 20;
    s.takeoverPauseMs = 20;
    s.takeovers = true;
    s.threadStartGapMs = 5;
  }

  static int Run(const std::string& urls, const std::string& folder, const down::DownPolicy& policy = down::kPlayPolicy,
                 HWND window = nullptr, int id = 9) {
    return down::RunMirrorDownload(urls.c_str(), folder.c_str(), window, id, 50, policy);
  }

  // Serves content under a fresh name; returns the name.
  static std::string ServeNew(const std::string& stem, const std::string& content) {
    const std::string name = listtest::UniqueName(stem) + ".bin";
    listtest::Serve(name, content);
    return name;
  }

  static std::string MirrorList(const std::string& name, size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += PortUrl(kHttpPorts[i], name) + "\r\n";
    return list;
  }
};

TEST_F(MirrorDownloadTest, SetupKeepsTheMirrorsOfTheReferenceSize) {
  const std::string content = listtest::PatternBytes(1000, 3);
  const std::string a = ServeNew("ref", content);
  const std::string shorter = ServeNew("ref999", content.substr(0, 999));
  const std::string empty = ServeNew("ref0", "");
  const std::string dead = "http://127.0.0.1:" + std::to_string(testpeers::Port("CLOSED_PORT")) + "/" + a;
  struct Case {
    const char* what;
    std::string list;
    down::DownPolicy policy;
    int result;
    const char* trace;  // a line that must be there
    std::multiset<std::string> ranges;
  };
  const std::vector<Case> cases = {
      // The local name is the last mirror's: the one of another size is in the middle.
      {"1000, 999, 1000", PortUrl("NGINX_PORT", a) + "\r\n" + PortUrl("MIRROR_PORT_2", shorter) + "\r\n" +
           PortUrl("MIRROR_PORT_1", a),
       down::kPlayPolicy, 1, "size equal fail: ", {"0-499", "500-999"}},
      // The first mirror's query fails: it sets no reference and the live ones stay.
      {"dead first", dead + "\r\n" + PortUrl("NGINX_PORT", a) + "\r\n" + PortUrl("MIRROR_PORT_1", a) + "\r\n",
       down::kPlayPolicy, 1, "size equal fail: ", {"0-499", "500-999"}},
      {"size 0", PortUrl("NGINX_PORT", empty) + "\r\n", down::kPlayPolicy, 0, "size equal fail: ", {}},
      {"no \\r\\n", PortUrl("NGINX_PORT", a), down::kPlayPolicy, 0, "no find \\r\\n", {}},
      {"mirror without slash", PortUrl("NGINX_PORT", a) + "\r\nnoslash\r\n" + PortUrl("MIRROR_PORT_1", a) + "\r\n",
       down::kPlayPolicy, 0, "input szUrl error", {}},
      {"mirror without slash, osprel",
       PortUrl("NGINX_PORT", a) + "\r\nnoslash\r\n" + PortUrl("MIRROR_PORT_1", a) + "\r\n", down::kOsprelPolicy, 1,
       "down_s input szUrl error", {"0-999"}},
      {"unsafe name", PortUrl("NGINX_PORT", "..") + "\r\n", down::kPlayPolicy, 0, "input szUrl error", {}},
      {"device name", PortUrl("NGINX_PORT", "con") + "\r\n", down::kPlayPolicy, 0, "input szUrl error", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = listtest::FreshFolder("setup");
    // Each case fetches its own copy, so the ranges are its own.
    std::string list = c.list;
    std::string name;
    if (c.result == 1) {
      name = ServeNew("case", content);
      for (size_t at = list.find(a); at != std::string::npos; at = list.find(a, at + name.size())) {
        list.replace(at, a.size(), name);
      }
    }
    TraceCapture trace;
    EXPECT_EQ(c.result, Run(list, folder, c.policy));
    EXPECT_TRUE(trace.Contains(c.trace)) << trace.All();
    if (c.result == 1) {
      EXPECT_TRUE(ReadFileBytes(folder + name) == content);
      EXPECT_FALSE(FileExists(folder + name + ".dat"));
      EXPECT_EQ(NginxRanges(name), c.ranges);
    }
  }
}

TEST_F(MirrorDownloadTest, FourHttpMirrorsFetchEverySizeInOnePartEach) {
  for (int64_t size : {1, 3, 4, 1000003}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string content = listtest::PatternBytes(static_cast<size_t>(size), static_cast<uint32_t>(size));
    const std::string name = ServeNew("four", content);
    const std::string folder = listtest::FreshFolder("four");
    listtest::ProgressWindow window;
    ASSERT_EQ(1, Run(MirrorList(name, 4), folder, down::kVantoraPolicy, window.get()));
    window.MarkReturned();
    EXPECT_TRUE(ReadFileBytes(folder + name) == content);
    EXPECT_FALSE(FileExists(folder + name + ".dat"));
    const int64_t part = size / 4;
    std::multiset<std::string> want;
    for (int64_t i = 0; i < 4; ++i) {
      const int64_t start = i * part;
      const int64_t end = i == 3 ? size : start + part;
      if (end > start) want.insert(std::to_string(start) + "-" + std::to_string(end - 1));
    }
    // Every planned part was asked for once; a part taken over is asked for
    // again from where it had got to, up to its own last byte.
    const std::multiset<std::string> got = NginxRanges(name);
    for (const std::string& range : want) EXPECT_EQ(got.count(range), 1u) << range;
    for (const std::string& range : got) {
      if (want.count(range)) continue;
      const std::string last = range.substr(range.find('-'));
      bool endsAPart = false;
      for (const std::string& planned : want) endsAPart = endsAPart || planned.substr(planned.find('-')) == last;
      EXPECT_TRUE(endsAPart) << range;
    }
    const auto messages = window.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().lParam, 0);
    EXPECT_EQ(messages.back().block.percent, 100);
  }
}

TEST_F(MirrorDownloadTest, APartDroppedMidwayIsFinished) {
  const std::string content = listtest::PatternBytes(600000, 5);
  const std::string name = ServeNew("drop", content);
  const std::string folder = listtest::FreshFolder("drop");
  const std::string list = PortUrl("NGINX_PORT", name) + "\r\n" + PortUrl("FAULT_PORT", "drop/100000/" + name) + "\r\n";
  ASSERT_EQ(1, Run(list, folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
}

TEST_F(MirrorDownloadTest, TheFinisherTakesOverASlowPartFromItsDone) {
  const std::string content = listtest::PatternBytes(400000, 6);
  const std::string name = ServeNew("slow", content);
  const std::string folder = listtest::FreshFolder("slow");
  const std::string list =
      PortUrl("NGINX_PORT", name) + "\r\n" + PortUrl("FAULT_PORT", "trickle/50/" + name) + "\r\n";
  TraceCapture trace;
  ASSERT_EQ(1, Run(list, folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_TRUE(trace.Contains("re: 1")) << trace.All();
  // nginx served part 1 from where the slow mirror had got to.
  EXPECT_TRUE(AskedFromTo(name, 200000, "399999"));
}

TEST_F(MirrorDownloadTest, NoTakeoverOfAPartWith20480BytesOrFewerLeft) {
  const std::string content = listtest::PatternBytes(40960, 16);  // two parts of 20480 bytes
  const std::string name = ServeNew("notake", content);
  const std::string folder = listtest::FreshFolder("notake");
  TraceCapture trace;
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n" + PortUrl("FAULT_PORT", "trickle/20/" + name) + "\r\n",
                   folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_TRUE(trace.Contains("re: -1")) << trace.All();
  EXPECT_FALSE(trace.Contains("re: 1")) << trace.All();
  EXPECT_EQ(NginxRanges(name), std::multiset<std::string>{"0-20479"});
}

TEST_F(MirrorDownloadTest, APartThatNeverGetsAByteEndsTheJobWithOutputAndLogKept) {
  struct Case {
    const char* what;
    const char* behaviour;  // of every mirror, the fault peer's
    size_t mirrors;
  } cases[] = {
      {"no byte ever comes", "stall/10/", 1},
      // Each part's bytes are written, then taken back when the body does
      // not end at the measured size.
      {"another version, 200 without length", "other200/5000/", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = listtest::PatternBytes(300000, 7);
    const std::string name = ServeNew("stall", content);
    const std::string folder = listtest::FreshFolder("stall");
    std::string list;
    for (size_t i = 0; i < c.mirrors; ++i) list += PortUrl("FAULT_PORT", c.behaviour + name) + "\r\n";
    TraceCapture trace;
    EXPECT_EQ(0, Run(list, folder));
    EXPECT_TRUE(trace.Contains("gives up")) << trace.All();
    EXPECT_TRUE(FileExists(folder + name));
    EXPECT_TRUE(FileExists(folder + name + ".dat"));
    // The kept log claims no byte that was not the file's.
    ASSERT_EQ(1, Run(MirrorList(name, 2), folder));
    EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  }
}

// A part given up on its mirror goes on at a mirror that finished its own,
// however little of it is left; a resume log left pointing the part at the
// failing mirror goes on the same way.
TEST_F(MirrorDownloadTest, AGivenUpPartGoesOnAtAMirrorThatFinished) {
  struct Case {
    const char* what;
    int64_t size;
    std::string failing;  // the fault peer's behaviour for the failing mirror
    bool failingFirst;    // the failing mirror is listed first (it gets part 0)
    int64_t loggedDone;   // >= 0: an earlier call left part 0 complete and part 1 at this done
    std::multiset<std::string> nginxRanges;
  };
  const std::vector<Case> cases = {
      {"wrong Content-Range beside an honest mirror", 40000, "badrange/", true, -1, {"0-19999", "20000-39999"}},
      {"part of its range, then 416 for ever", 300000, "cut416/290000/", false, -1,
       {"0-149999", "290000-299999"}},
      {"the same, resumed from the log an earlier call left", 300000, "cut416/290000/", false, 140000,
       {"290000-299999"}},
  };
  // Ordinary takeovers are off: only the given-up part's move can finish the file.
  down::MutableTestSettings().takeovers = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string content = listtest::PatternBytes(static_cast<size_t>(c.size), 22);
    const std::string name = ServeNew("rescue", content);
    const std::string folder = listtest::FreshFolder("rescue");
    const std::string nginx = PortUrl("NGINX_PORT", name) + "\r\n";
    const std::string failing = PortUrl("FAULT_PORT", c.failing + name) + "\r\n";
    if (c.loggedDone >= 0) {
      const int64_t half = c.size / 2;
      const std::string log =
          LogBytes()
              .Record(-1, 1, 0, half, half, "127.0.0.1", "", 0, testpeers::Port("NGINX_PORT"), "/" + name)
              .Record(-1, 1, half, half, c.loggedDone, "127.0.0.1", "", 0, testpeers::Port("FAULT_PORT"),
                      "/" + c.failing + name)
              .Finish(2);
      const size_t kept = static_cast<size_t>(half + c.loggedDone);
      ASSERT_TRUE(listtest::WriteFileBytes(folder + name, content.substr(0, kept) + std::string(content.size() - kept, '\0')));
      ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".dat", log));
    }
    TraceCapture trace;
    EXPECT_EQ(1, Run(c.failingFirst ? failing + nginx : nginx + failing, folder)) << trace.All();
    EXPECT_TRUE(trace.Contains("gives up")) << trace.All();
    EXPECT_TRUE(ReadFileBytes(folder + name) == content);
    EXPECT_FALSE(FileExists(folder + name + ".dat"));
    EXPECT_EQ(NginxRanges(name), c.nginxRanges);
  }
}

// The file is replaced on the server between two attempts of an ftp part
// (its transfer dropped): the later attempt sees the other size and fetches
// nothing, so no file of two versions is ever complete. The next call
// measures the new version and fetches it whole.
TEST_F(MirrorDownloadTest, AnFtpPartNeverJoinsTwoVersionsOfTheFile) {
  const std::string older = listtest::PatternBytes(300000, 23);
  const std::string newer = listtest::PatternBytes(310000, 24);
  const std::string name = ServeNew("ftpversion", older);
  const std::string folder = listtest::FreshFolder("ftpversion");
  // Every transfer on this port is dropped after 64 KiB.
  const std::string list =
      "ftp://127.0.0.1:" + std::to_string(testpeers::Port("FTP_CUT_PORT")) + "/" + name + "\r\n";
  std::atomic<bool> replaced{false};
  {
    TraceCapture trace([&](const std::string& line) {
      // The first attempt has ended (its data connection dropped); the next has not begun.
      if (line.find("ftp RecvN fail") != std::string::npos && !replaced.exchange(true)) listtest::Serve(name, newer);
    });
    EXPECT_EQ(0, Run(list, folder));
    EXPECT_TRUE(replaced.load()) << trace.All();
    EXPECT_TRUE(trace.Contains("ftp size fail: 310000")) << trace.All();
  }
  ASSERT_EQ(1, Run(list, folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == newer);
  EXPECT_FALSE(FileExists(folder + name + ".dat"));
}

// Output and log as an earlier, interrupted run left them.
struct Leftover {
  std::string output;
  std::string log;
};

TEST_F(MirrorDownloadTest, AResumeLogFetchesOnlyTheMissingRangesFromThisCallsMirrors) {
  const std::string content = listtest::PatternBytes(400000, 8);
  const std::string name = ServeNew("resume", content);
  const std::string folder = listtest::FreshFolder("resume");
  // Part 0 complete; part 1 at 1000 bytes, fetched from a mirror this call does not list.
  std::string output = content.substr(0, 201000) + std::string(199000, '\0');
  const int closed = testpeers::Port("CLOSED_PORT");
  const std::string log = LogBytes()
                              .Record(-1, 1, 0, 200000, 200000, "127.0.0.1", "", 0, testpeers::Port("NGINX_PORT"),
                                      "/" + name)
                              .Record(-1, 1, 200000, 200000, 1000, "127.0.0.1", "stored", 0, closed, "/" + name)
                              .Finish(2);
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name, output));
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".dat", log));
  TraceCapture trace;
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n" + PortUrl("MIRROR_PORT_1", name) + "\r\n", folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_FALSE(FileExists(folder + name + ".dat"));
  EXPECT_EQ(NginxRanges(name), std::multiset<std::string>{"201000-399999"});
  // Part 1 went to mirror 1 mod 2.
  EXPECT_NE(ReadFileBytes(testpeers::UnixToWinePath(testpeers::Get("MIRROR_LOG"))).find(
                std::to_string(testpeers::Port("MIRROR_PORT_1")) + " GET /" + name),
            std::string::npos);
}

TEST_F(MirrorDownloadTest, AnUntrustworthyResumeLogIsDeletedAndTheFileFetchedFresh) {
  const int64_t size = 100000;
  const std::string content = listtest::PatternBytes(size, 9);
  struct Case {
    const char* what;
    std::string log;
    std::string output;
  };
  const std::string longStale(size + 5000, 'S');
  const std::vector<Case> cases = {
      {"no records", LogBytes().Finish(0), longStale},
      {"another file's size", LogBytes().Record(-1, 1, 0, 50000, 50000).Finish(1), longStale},
      {"complete, output short", LogBytes().Record(-1, 1, 0, size, size).Finish(1), std::string(10, 'S')},
      {"done beyond the output", LogBytes().Record(-1, 1, 0, size, 90000).Finish(1), std::string(100, 'S')},
      {"wrong byte count", LogBytes().Record(-1, 1, 0, size, 10).Finish(1, 3), longStale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = ServeNew("stale", content);
    const std::string folder = listtest::FreshFolder("stale");
    ASSERT_TRUE(listtest::WriteFileBytes(folder + name, c.output));
    ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".dat", c.log));
    TraceCapture trace;
    ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n", folder));
    EXPECT_TRUE(trace.Contains("resume log refused")) << trace.All();
    EXPECT_FALSE(trace.Contains("has down"));
    EXPECT_TRUE(ReadFileBytes(folder + name) == content);
    EXPECT_EQ(NginxRanges(name), std::multiset<std::string>{"0-99999"});
  }
}

TEST_F(MirrorDownloadTest, ACompleteLogWithTheWholeOutputHasDown) {
  const std::string content = listtest::PatternBytes(5000, 10);
  const std::string name = ServeNew("hasdown", content);
  const std::string folder = listtest::FreshFolder("hasdown");
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name, content));
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".dat", LogBytes().Record(-1, 1, 0, 5000, 5000).Finish(1)));
  TraceCapture trace;
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n", folder));
  EXPECT_TRUE(trace.Contains("has down"));
  EXPECT_TRUE(NginxRanges(name).empty());
}

TEST_F(MirrorDownloadTest, AStopEndsTheJobWithinASecondKeepingOutputAndLog) {
  const std::string content = listtest::PatternBytes(2000000, 11);
  const std::string name = ServeNew("stop", content);
  struct Case {
    const char* what;
    std::string list;
    int restartDelayMs;
  };
  const std::vector<Case> cases = {
      {"transfer", PortUrl("FAULT_PORT", "trickle/20/" + name) + "\r\n", 20},
      {"restart delay", PortUrl("FAULT_PORT", "drop/100/" + name) + "\r\n", 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    down::MutableTestSettings().mirrorHttpRestartDelayMs = c.restartDelayMs;
    const std::string folder = listtest::FreshFolder("stop");
    const int id = 4242;
    auto job = std::async(std::launch::async, [&] { return Run(c.list, folder, down::kPlayPolicy, nullptr, id); });
    // Wait until the log records bytes on disk, then stop.
    ASSERT_TRUE(listtest::WaitUntil([&] { return LoggedDone(folder + name + ".dat", 2000000) > 0; }));
    const DWORD begin = GetTickCount();
    EXPECT_EQ(1, down::StopJob(id));
    ASSERT_EQ(std::future_status::ready, job.wait_for(std::chrono::milliseconds(testtime::Scaled(2000))));
    EXPECT_EQ(0, job.get());
    EXPECT_LT(GetTickCount() - begin, 1500u);
    EXPECT_TRUE(FileExists(folder + name));
    EXPECT_TRUE(FileExists(folder + name + ".dat"));
  }
}

TEST_F(MirrorDownloadTest, AStopDuringTheSizeQueriesEndsTheJobWithinASecond) {
  // The black-hole peer never answers a connect: the queries last until stopped.
  down::MutableTestSettings().connectTimeoutMs = 200;
  down::MutableTestSettings().connectTries = 1000;
  const std::string folder = listtest::FreshFolder("stopsize");
  const std::string list = PortUrl("BLACKHOLE_PORT", "big.bin") + "\r\n" +
                           "ftp://127.0.0.1:" + std::to_string(testpeers::Port("BLACKHOLE_PORT")) + "/big.bin\r\n";
  const int id = 4444;
  auto job = std::async(std::launch::async, [&] { return Run(list, folder, down::kPlayPolicy, nullptr, id); });
  listtest::WaitUntil([&] { return CountRegistered(id) != 0; }, 2000);
  Sleep(300);
  ASSERT_EQ(std::future_status::timeout, job.wait_for(std::chrono::milliseconds(0)));
  const DWORD begin = GetTickCount();
  EXPECT_EQ(1, down::StopJob(id));
  ASSERT_EQ(std::future_status::ready, job.wait_for(std::chrono::milliseconds(testtime::Scaled(2000))));
  EXPECT_EQ(0, job.get());
  EXPECT_LT(GetTickCount() - begin, 1000u);
  EXPECT_FALSE(FileExists(folder + "big.bin"));
}

TEST_F(MirrorDownloadTest, HttpAndFtpMirrorsShareTheFile) {
  const std::string content = listtest::PatternBytes(800009, 12);
  const std::string name = ServeNew("mixed", content);
  const std::string folder = listtest::FreshFolder("mixed");
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(testpeers::Port("FTP_PORT")) + "/" + name;
  const std::string ftpUser = "ftp://" + testpeers::Get("FTP_USER") + ":" + testpeers::Get("FTP_PASSWORD") +
                              "@127.0.0.1:" + std::to_string(testpeers::Port("FTP_PORT")) + "/" + name;
  const std::string list = PortUrl("NGINX_PORT", name) + "\r\n" + ftp + "\r\n" + PortUrl("MIRROR_PORT_1", name) +
                           "\r\n" + ftpUser + "\r\n";
  // Each mirror fetches its own part: the http parts finish first and would
  // take over the ftp parts.
  down::MutableTestSettings().takeovers = false;
  TraceCapture trace;
  ASSERT_EQ(1, Run(list, folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_EQ(trace.All().find(testpeers::Get("FTP_PASSWORD")), std::string::npos);
  EXPECT_EQ(NginxRanges(name), (std::multiset<std::string>{"0-200001", "400004-600005"}));
  std::set<std::string> rests;
  for (const std::string& line : FtpLogLines()) {
    if (line.find(" REST ") != std::string::npos) rests.insert(line.substr(line.find(" REST ") + 6));
  }
  EXPECT_EQ(rests.count("200002"), 1u);
  EXPECT_EQ(rests.count("600006"), 1u);
}

TEST_F(MirrorDownloadTest, AThrottledFtpMirrorIsTakenOverByTheFinisher) {
  const std::string content = listtest::PatternBytes(1200000, 13);
  const std::string name = ServeNew("ftpslow", content);
  const std::string folder = listtest::FreshFolder("ftpslow");
  const std::string slow = "ftp://127.0.0.1:" + std::to_string(testpeers::Port("FTP_SLOW_PORT")) + "/" + name;
  TraceCapture trace;
  const DWORD begin = GetTickCount();
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n" + slow + "\r\n", folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_TRUE(trace.Contains("re: 1")) << trace.All();
  // The part ended on nginx, from where the throttled mirror had got to.
  EXPECT_TRUE(AskedFromTo(name, 600000, "1199999"));
  // The stopped ftp part closed its data connection before ABOR: no 8-second wait.
  EXPECT_LT(GetTickCount() - begin, 8000u);
}

// A takeover changes a record's texts: the whole log is written again and
// every record lies at its stated offset.
TEST_F(MirrorDownloadTest, AfterATakeoverTheLogParsesWithConsistentOffsets) {
  const int64_t size = 900000;
  const std::string content = listtest::PatternBytes(static_cast<size_t>(size), 15);
  const std::string name = ServeNew("relog", content);
  const std::string folder = listtest::FreshFolder("relog");
  const std::string list = PortUrl("NGINX_PORT", name) + "\r\n" + PortUrl("FAULT_PORT", "trickle/50/" + name) +
                           "\r\n" + PortUrl("FAULT_PORT", "trickle/60/" + name) + "\r\n";
  down::MutableTestSettings().takeoverPauseMs = 60000;  // the job waits after its first takeover
  const int id = 4343;
  auto job = std::async(std::launch::async, [&] { return Run(list, folder, down::kPlayPolicy, nullptr, id); });
  // nginx's path now names two parts: the finisher's and the one it took over.
  auto nginxRecords = [&](std::vector<down::LogRecord>* records) {
    // Read with delete sharing, as the job replaces the log meanwhile.
    const std::string bytes = testfs::ReadWholeFile(base::NarrowToWide(folder + name + ".dat", CP_ACP));
    if (down::ParseLog(bytes, size, records) != down::LogCheck::kOk) return 0;
    int count = 0;
    for (const down::LogRecord& r : *records) count += r.path == "/" + name ? 1 : 0;
    return count;
  };
  std::vector<down::LogRecord> records;
  listtest::WaitUntil([&] { return nginxRecords(&records) >= 2; }, 10000);
  EXPECT_EQ(1, down::StopJob(id));
  EXPECT_EQ(0, job.get());
  EXPECT_EQ(2, nginxRecords(&records));
  ASSERT_EQ(records.size(), 3u);
  for (const down::LogRecord& r : records) {
    EXPECT_EQ(r.port, r.path == "/" + name ? testpeers::Port("NGINX_PORT") : testpeers::Port("FAULT_PORT"));
    EXPECT_EQ(r.blockSize, 204800);
  }
  EXPECT_FALSE(FileExists(folder + name + ".dat.tmp"));
  // The stopped job resumes from the log to the whole file.
  down::MutableTestSettings().takeoverPauseMs = 20;
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n", folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
}

// A part's own stop flag ends its start delay at once (the takeover waits for it).
TEST_F(MirrorDownloadTest, APartStopEndsItsStartDelay) {
  down::FileRecord file;
  down::StopFlag stop{0};
  down::StopFlag partStop{0};
  down::LockedProgress counters;
  down::PartRecord part(file, &stop, &counters);
  part.partStop = &partStop;
  part.protocol = down::kProtoHttp;
  part.length = 1000;
  part.startDelayMs = 60000;
  for (LPTHREAD_START_ROUTINE proc : {down::HttpWorkerN1, down::FtpWorker}) {
    partStop.store(0);
    TraceCapture trace;
    HANDLE thread = CreateThread(nullptr, 0, proc, &part, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    ASSERT_TRUE(trace.WaitFor("start delay: "));
    const DWORD begin = GetTickCount();
    partStop.fetch_add(1);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, testtime::Scaled(1000)));
    EXPECT_LT(GetTickCount() - begin, 300u);
    CloseHandle(thread);
  }
}

// A stop that lands as the last part ends finds every part complete: that is
// success, and the log goes with it.
TEST_F(MirrorDownloadTest, AStopAtTheLastPartsEndIsSuccess) {
  const std::string content = listtest::PatternBytes(300000, 17);
  const std::string name = ServeNew("stoplast", content);
  const std::string folder = listtest::FreshFolder("stoplast");
  const int id = 4646;
  TraceCapture trace([id](const std::string& line) {
    if (line.find("part ") != std::string::npos && line.find(" complete") != std::string::npos) RequestStopOf(id);
  });
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n", folder, down::kPlayPolicy, nullptr, id));
  EXPECT_TRUE(trace.Contains(" complete")) << trace.All();
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_FALSE(FileExists(folder + name + ".dat"));
}

// A log another program holds open without delete sharing (a scanner, a
// backup tool) can be neither removed nor replaced: the job ends before it
// touches the output or asks for a byte; once the holder is gone it goes on.
TEST_F(MirrorDownloadTest, AResumeLogThatCannotBeRemovedOrReplacedEndsTheJobFirst) {
  const int64_t size = 400000, half = size / 2;
  const std::string content = listtest::PatternBytes(static_cast<size_t>(size), 18);
  struct Case {
    const char* what;
    int64_t done0, done1;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"refused: complete, output short", half, half, std::string(100, 'S')},
      {"resumable", half, 1000, content.substr(0, static_cast<size_t>(half + 1000))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = ServeNew("held", content);
    const std::string folder = listtest::FreshFolder("held");
    const int nginx = testpeers::Port("NGINX_PORT");
    const std::string log = LogBytes()
                                .Record(-1, 1, 0, half, c.done0, "127.0.0.1", "", 0, nginx, "/" + name)
                                .Record(-1, 1, half, half, c.done1, "127.0.0.1", "", 0, nginx, "/" + name)
                                .Finish(2);
    ASSERT_TRUE(listtest::WriteFileBytes(folder + name, c.output));
    ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".dat", log));
    const std::string list = PortUrl("NGINX_PORT", name) + "\r\n";
    {
      base::OwnedHandle holder(CreateFileA((folder + name + ".dat").c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(holder.valid());
      TraceCapture trace;
      EXPECT_EQ(0, Run(list, folder));
      EXPECT_TRUE(trace.Contains("resume log cannot be removed")) << trace.All();
      EXPECT_TRUE(ReadFileBytes(folder + name) == c.output);
      EXPECT_TRUE(ReadFileBytes(folder + name + ".dat") == log);
      EXPECT_TRUE(NginxRanges(name).empty());
    }
    ASSERT_EQ(1, Run(list, folder));
    EXPECT_TRUE(ReadFileBytes(folder + name) == content);
    EXPECT_FALSE(FileExists(folder + name + ".dat"));
  }
}

// Bytes past the file's end (a longer, older file) do not survive a resume.
TEST_F(MirrorDownloadTest, AResumedOutputLongerThanTheFileIsCutToItsSize) {
  const int64_t size = 200000, half = size / 2;
  const std::string content = listtest::PatternBytes(static_cast<size_t>(size), 19);
  const std::string name = ServeNew("long", content);
  const std::string folder = listtest::FreshFolder("long");
  const int nginx = testpeers::Port("NGINX_PORT");
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name, content.substr(0, static_cast<size_t>(half + 10)) +
                                                          std::string(static_cast<size_t>(half + 5000), 'S')));
  ASSERT_TRUE(listtest::WriteFileBytes(folder + name + ".dat",
                                       LogBytes()
                                           .Record(-1, 1, 0, half, half, "127.0.0.1", "", 0, nginx, "/" + name)
                                           .Record(-1, 1, half, half, 10, "127.0.0.1", "", 0, nginx, "/" + name)
                                           .Finish(2)));
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\n", folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_EQ(NginxRanges(name), std::multiset<std::string>{"100010-199999"});
}

// A part still logging in has no speed yet: the finisher does not take it
// over (and then wait out the pause after a takeover).
TEST_F(MirrorDownloadTest, APartStillLoggingInIsNoTakeoverCandidate) {
  ASSERT_TRUE(down::DownLibInitialised());  // the fake peer's admin socket needs it
  const int64_t size = 400000;
  std::string content(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) content[static_cast<size_t>(i)] = static_cast<char>(i % 251);  // the fake peer's bytes
  const std::string name = ServeNew("login", content);
  const std::string folder = listtest::FreshFolder("login");
  const std::vector<std::string> login = {"send 220 hi\\r\\n", "expect", "send 331 pw\\r\\n", "expect",
                                          "send 230 ok\\r\\n", "expect", "send 200 binary\\r\\n", "expect"};
  // The size query, then the part, whose greeting comes after a second.
  std::vector<std::string> script = login;
  script.insert(script.end(), {"send 213 400000\\r\\n", "expect", "send 221 bye\\r\\n", "accept", "pause 1000"});
  script.insert(script.end(), login.begin(), login.end());
  script.insert(script.end(), {"send 213 400000\\r\\n", "expect",
                               "send 227 Entering Passive Mode (127,0,0,1,{p1},{p2})\\r\\n", "expect",
                               "send 350 rest\\r\\n", "expect", "send 150 opening\\r\\n", "serve 200000", "expect",
                               "send 226 done\\r\\n", "expect", "send 221 bye\\r\\n"});
  const int port = fakeftp::StartScript(script);
  TraceCapture trace;
  ASSERT_EQ(1, Run(PortUrl("NGINX_PORT", name) + "\r\nftp://127.0.0.1:" + std::to_string(port) + "/" + name + "\r\n",
                   folder));
  EXPECT_TRUE(ReadFileBytes(folder + name) == content);
  EXPECT_TRUE(trace.Contains("re: -1")) << trace.All();
  EXPECT_FALSE(trace.Contains("re: 1")) << trace.All();
  EXPECT_EQ(NginxRanges(name), std::multiset<std::string>{"0-199999"});
}

}  // namespace
