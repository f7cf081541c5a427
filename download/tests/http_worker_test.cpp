// The list download's http part thread against nginx and the fault peer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "download/http_client.h"
#include "http_test_support.h"
#include "job.h"
#include "time_factor.h"

namespace {

using httptest::FastSettings;
using httptest::TraceCollector;

constexpr size_t kFileSize = 5000;
constexpr char kSentinel = 'Z';

class PartThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testpeers::Available());
    counters_.block.done = 0;
    content_ = httptest::MakeBytes(kFileSize, 11);
    name_ = httptest::ServeFile("part-" + httptest::UniqueTag("p") + ".bin", content_);
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string base = std::string(temp) + httptest::UniqueTag("part");
    dataPath_ = base + ".hv!";
    progressPath_ = base + ".hv$";
    // The data file starts as sentinel bytes: what a part must not touch stays so.
    ASSERT_TRUE(httptest::WriteWholeFile(dataPath_, std::string(kFileSize, kSentinel)));
    file_.size = kFileSize;  // as the job's size query found it
    file_.dataFile.Reset(CreateFileA(dataPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr));
    ASSERT_TRUE(file_.dataFile.valid());
    file_.progressFile.Reset(CreateFileA(progressPath_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file_.progressFile.valid());
    ASSERT_TRUE(down::SetDownloadSize(file_.progressFile.get(), 0, static_cast<int64_t>(kFileSize)));
  }

  void TearDown() override {
    file_.dataFile.Reset();
    file_.progressFile.Reset();
    DeleteFileA(dataPath_.c_str());
    DeleteFileA(progressPath_.c_str());
  }

  // A part of [start, start + length) fetched from url, progress in slotIndex
  // (-1: no slot).
  std::unique_ptr<down::PartRecord> MakePart(const std::string& url, int64_t start, int64_t length,
                                             int slotIndex) {
    auto part = std::make_unique<down::PartRecord>(file_, &stop_, &counters_);
    Aim(part.get(), url);
    part->start = start;
    part->length = length;
    part->slotFlag = slotIndex >= 0;
    part->slotIndex = slotIndex;
    return part;
  }

  static void Aim(down::PartRecord* part, const std::string& url) {
    EXPECT_EQ(1, down::SplitHttpUrl(url.c_str(), part->host, &part->port, part->path)) << url;
  }

  int64_t Slot(int slot) {
    int64_t value = -1;
    EXPECT_TRUE(down::GetDownloadSize(file_.progressFile.get(), slot, &value));
    return value;
  }
  int64_t CountedBytes() {
    EnterCriticalSection(&counters_.lock);
    const int64_t done = counters_.block.done;
    LeaveCriticalSection(&counters_.lock);
    return done;
  }
  std::string DataFile() {
    std::string bytes;
    EXPECT_TRUE(httptest::ReadWholeFile(dataPath_, &bytes));
    return bytes;
  }
  // The data file holds the served bytes in [from, to) and sentinels elsewhere.
  ::testing::AssertionResult HoldsOnly(int64_t from, int64_t to) {
    const std::string bytes = DataFile();
    if (bytes.size() != kFileSize) return ::testing::AssertionFailure() << "size " << bytes.size();
    for (size_t i = 0; i < kFileSize; ++i) {
      const bool inside = static_cast<int64_t>(i) >= from && static_cast<int64_t>(i) < to;
      const char expected = inside ? content_[i] : kSentinel;
      if (bytes[i] != expected) return ::testing::AssertionFailure() << "wrong byte at " << i;
    }
    return ::testing::AssertionSuccess();
  }

  std::string FaultUrl(const std::string& tag, const std::string& behaviour) {
    return httptest::FaultUrl(tag, behaviour + name_);
  }

  FastSettings settings_;
  TraceCollector trace_;
  down::StopFlag stop_{0};
  down::LockedProgress counters_;
  down::FileRecord file_;
  std::string content_;
  std::string name_;
  std::string dataPath_;
  std::string progressPath_;
};

TEST_F(PartThreadTest, ResumedPartAsksForTheRestOfItsRange) {
  const std::string tag = httptest::UniqueTag("resume");
  auto part = MakePart(FaultUrl(tag, "file/"), 1000, 500, 0);
  ASSERT_TRUE(down::SetDownloadSize(file_.progressFile.get(), 1, 200));
  EXPECT_EQ(0u, down::HttpWorkerNN(part.get()));
  EXPECT_NE(std::string::npos, httptest::LastRequest(tag).find("\r\nRange: bytes=1200-1499\r\n"));
  EXPECT_EQ(0, part->state);
  EXPECT_EQ(500, part->done);
  EXPECT_EQ(500, Slot(1));
  EXPECT_EQ(500, CountedBytes()) << "the 200 bytes on disk and the 300 received";
  EXPECT_TRUE(HoldsOnly(1200, 1500));
}

TEST_F(PartThreadTest, ResumedPartRangeAsNginxSawIt) {
  auto part = MakePart(httptest::NginxUrl(name_), 1000, 500, 1);
  ASSERT_TRUE(down::SetDownloadSize(file_.progressFile.get(), 2, 200));
  EXPECT_EQ(0u, down::HttpWorkerNN(part.get()));
  std::string log;
  ASSERT_TRUE(httptest::ReadWholeFile(testpeers::UnixToWinePath(testpeers::Get("NGINX_LOG")), &log));
  EXPECT_NE(std::string::npos, log.find("GET /" + name_ + " HTTP/1.1 206 bytes=1200-1499"));
  EXPECT_TRUE(HoldsOnly(1200, 1500));
}

TEST_F(PartThreadTest, FetchesRangesFromNginxAndTheFaultPeer) {
  struct Case {
    std::string behaviour;  // "" = nginx
    int64_t start, length;
    int64_t resumed = 0;  // done in the part's slot before the start
  } cases[] = {
      {"", 0, 2500},        {"", 2500, 2500},          {"", 4999, 1},
      {"split/", 100, 900}, {"longhead/3000/", 0, 5000}, {"redirect/301/file/", 3000, 1234},
      {"trickle/2/", 10, 4000}, {"coding/identity/", 100, 900}, {"coding/IDENTITY/", 0, 5000},
      // A server that ignores ranges answers 200 with the whole file: the
      // part reads past the bytes before it and takes its own range.
      {"range200/", 2500, 2500}, {"range200/", 1000, 900, 300}, {"range200/", 0, 5000, 4000},
      // Without a length the whole file is read to its end, past the part,
      // and kept once it ends at the recorded size.
      {"cl/missing/", 3000, 2000}, {"cl/missing/", 0, 2500}, {"cl/missing/", 1000, 900, 300},
      {"cl/missing/", 0, 100},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    const std::string url =
        c.behaviour.empty() ? httptest::NginxUrl(name_) : FaultUrl(httptest::UniqueTag("rng"), c.behaviour);
    auto part = MakePart(url, c.start, c.length, 1);
    ASSERT_TRUE(down::SetDownloadSize(file_.progressFile.get(), 2, c.resumed));
    EXPECT_EQ(0u, down::HttpWorkerNN(part.get())) << url;
    EXPECT_EQ(c.length, part->done) << url;
    EXPECT_EQ(c.length, Slot(2)) << url;
    EXPECT_EQ(c.length, CountedBytes()) << url << ": the bytes on disk and those received, once";
    EXPECT_TRUE(HoldsOnly(c.start + c.resumed, c.start + c.length)) << url;
  }
}

TEST_F(PartThreadTest, TwoPartsTogetherBuildTheFile) {
  auto first = MakePart(httptest::NginxUrl(name_), 0, 2500, 0);
  auto second = MakePart(httptest::NginxUrl(name_), 2500, 2500, 1);
  HANDLE threads[2] = {CreateThread(nullptr, 0, down::HttpWorkerNN, first.get(), 0, nullptr),
                       CreateThread(nullptr, 0, down::HttpWorkerNN, second.get(), 0, nullptr)};
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  EXPECT_TRUE(content_ == DataFile());
  EXPECT_EQ(2500, Slot(1));
  EXPECT_EQ(2500, Slot(2));
  EXPECT_EQ(static_cast<int64_t>(kFileSize), CountedBytes());
}

TEST_F(PartThreadTest, WrongAnswersToARangeNeverWriteTheFile) {
  struct Case {
    std::string behaviour;
    int64_t start;
    const char* trace;
    // The answer shows only at its end that it is not the file's: the
    // part's bytes were written, then taken back.
    bool writtenFirst = false;
  } cases[] = {
      {"drop200/900/", 1000, "http RecvN fail"},  // the whole file, ending before the part
      {"badrange/", 1000, "http ack fail"},  // 206 starting one byte late
      {"badrange/", 0, "http ack fail"},
      {"redirect/301/redirect/301/file/", 1000, "http ack fail"},  // one redirect per attempt
      {"redirect/302/file/", 1000, "http ack fail"},
      {"status/416/", 1000, "http ack fail"},
      {"garbage/", 1000, "http ack fail"},
      {"longhead/9000/", 1000, "http head fail2"},
      // Another version of the file (its whole length differs from the recorded size).
      {"grown/1000/", 1000, "http ack fail"},     // 206 whose Content-Range total is 6000
      {"grown/1000/", 0, "http ack fail"},
      {"grown200/1000/", 0, "http ack fail"},     // 200 with Content-Length 6000
      {"grown200/1000/", 1000, "http ack fail"},
      {"anytotal/", 1000, "http ack fail"},       // 206 whose total "*" names no version
      {"anytotal/", 0, "http ack fail"},
      // A body in a transfer coding is not the file's bytes.
      {"coding/chunked/", 1000, "http ack fail"},
      {"coding/chunked/", 0, "http ack fail"},
      {"coding/gzip/", 1000, "http ack fail"},
      // Another version of the file as a 200 without a length, longer or
      // shorter, to a part before the file's end and to the last part.
      {"other200/1000/", 1000, "http length fail", true},
      {"other200/-1000/", 1000, "http length fail", true},
      {"other200/1000/", 4500, "http length fail", true},
      {"other200/-400/", 4500, "http RecvN fail", true},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    TraceCollector::Clear();
    auto part = MakePart(FaultUrl(httptest::UniqueTag("bad"), c.behaviour), c.start, 500, 0);
    EXPECT_EQ(static_cast<DWORD>(-1), down::HttpWorkerNN(part.get())) << c.behaviour;
    EXPECT_EQ(-1, part->state);
    EXPECT_EQ(0, part->done);
    EXPECT_EQ(0, Slot(1));
    EXPECT_EQ(0, CountedBytes()) << c.behaviour;
    if (!c.writtenFirst) {
      EXPECT_TRUE(HoldsOnly(0, 0)) << c.behaviour;
    }
    EXPECT_EQ(1, TraceCollector::Count(c.trace)) << c.behaviour << ": " << TraceCollector::All();
  }
}

// A peer that sends a byte now and then, each within the read's wait: its
// whole head must arrive within the answer deadline, and its body bring
// kMinPaceBytes within every span of that length, or the try ends then.
TEST_F(PartThreadTest, TrickledAnswerEndsTheTryAtTheAnswerDeadline) {
  constexpr DWORD kDeadlineMs = 1500;
  down::MutableTestSettings().answerDeadlineMs = static_cast<int>(kDeadlineMs);
  struct Case {
    const char* behaviour;
    const char* trace;
  } cases[] = {
      {"paced/1/200/file/", "http head fail2"},  // the head, a byte every 200 ms
      {"drip/200/", "http RecvN fail"},          // the body, a byte every 200 ms
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    TraceCollector::Clear();
    auto part = MakePart(FaultUrl(httptest::UniqueTag("slow"), c.behaviour), 1000, 500, 0);
    const DWORD begin = GetTickCount();
    HANDLE thread = CreateThread(nullptr, 0, down::HttpWorkerNN, part.get(), 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // The slack covers the connect and the request, not the deadline.
    const bool ended = WaitForSingleObject(thread, kDeadlineMs + testtime::Scaled(1500)) == WAIT_OBJECT_0;
    const DWORD took = GetTickCount() - begin;
    stop_ = 1;  // a try still running is ended, so the case fails at once
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    stop_ = 0;
    EXPECT_TRUE(ended) << c.behaviour << " held the try past its deadline";
    EXPECT_GE(took, kDeadlineMs) << c.behaviour << " ended before the deadline";
    EXPECT_EQ(-1, part->state);
    EXPECT_EQ(1, TraceCollector::Count(c.trace)) << c.behaviour << ": " << TraceCollector::All();
  }
}

TEST_F(PartThreadTest, RedirectThatDoesNotSplitKeepsThePartsTarget) {
  const std::string tag = httptest::UniqueTag("reloc");
  const std::string url = FaultUrl(tag, "relocation/301/file/");
  auto part = MakePart(url, 1000, 500, 0);
  EXPECT_EQ(static_cast<DWORD>(-1), down::HttpWorkerNN(part.get()));
  EXPECT_EQ(1, TraceCollector::Count("http ack fail")) << TraceCollector::All();
  char host[down::kHostMax];
  char path[down::kPathMax];
  int port = 0;
  ASSERT_EQ(1, down::SplitHttpUrl(url.c_str(), host, &port, path));
  EXPECT_STREQ(host, part->host) << "a failed redirect cleared the part's host";
  EXPECT_STREQ(path, part->path);
  EXPECT_EQ(port, part->port);
  EXPECT_TRUE(HoldsOnly(0, 0));
}

TEST_F(PartThreadTest, WholeFileAnswerServesAPartThatStartsAtZero) {
  auto part = MakePart(FaultUrl(httptest::UniqueTag("r200"), "range200/"), 0, 1000, 0);
  EXPECT_EQ(0u, down::HttpWorkerNN(part.get()));
  EXPECT_EQ(1000, part->done);
  EXPECT_EQ(1000, CountedBytes()) << "only the part's bytes are kept and counted";
  EXPECT_TRUE(HoldsOnly(0, 1000));
}

TEST_F(PartThreadTest, DroppedConnectionKeepsWhatWasWrittenAndResumesOnce) {
  const std::string tag = httptest::UniqueTag("drop");
  auto part = MakePart(FaultUrl(tag, "drop/700/"), 1000, 3000, 0);
  EXPECT_EQ(static_cast<DWORD>(-1), down::HttpWorkerNN(part.get()));
  EXPECT_EQ(700, part->done);
  EXPECT_EQ(700, Slot(1)) << "the slot claims exactly the bytes on disk";
  EXPECT_EQ(700, CountedBytes());
  EXPECT_TRUE(HoldsOnly(1000, 1700));
  EXPECT_EQ(1, TraceCollector::Count("http RecvN fail"));

  // The next start of the same part resumes from its slot; the slot's bytes
  // are not counted a second time.
  Aim(part.get(), FaultUrl(tag, "file/"));
  EXPECT_EQ(0u, down::HttpWorkerNN(part.get()));
  EXPECT_NE(std::string::npos, httptest::LastRequest(tag).find("\r\nRange: bytes=1700-3999\r\n"));
  EXPECT_EQ(3000, Slot(1));
  EXPECT_EQ(3000, CountedBytes());
  EXPECT_TRUE(HoldsOnly(1000, 4000));
}

TEST_F(PartThreadTest, SlotBeyondThePartStartsItAgain) {
  ASSERT_TRUE(down::SetDownloadSize(file_.progressFile.get(), 1, 99999));
  auto part = MakePart(httptest::NginxUrl(name_), 0, 500, 0);
  EXPECT_EQ(0u, down::HttpWorkerNN(part.get()));
  EXPECT_EQ(500, Slot(1));
  EXPECT_TRUE(HoldsOnly(0, 500));
}

TEST_F(PartThreadTest, CompletePartReturnsWithoutConnecting) {
  ASSERT_TRUE(down::SetDownloadSize(file_.progressFile.get(), 2, 500));
  const std::string tag = httptest::UniqueTag("done");
  auto part = MakePart(FaultUrl(tag, "file/"), 0, 500, 1);
  EXPECT_EQ(0u, down::HttpWorkerNN(part.get()));
  EXPECT_EQ(0, part->state);
  EXPECT_EQ(500, CountedBytes());
  EXPECT_EQ(0, httptest::RequestCount(tag));
}

TEST_F(PartThreadTest, UnreachableServerAndStop) {
  auto part = MakePart("http://127.0.0.1:" + std::to_string(testpeers::Port("CLOSED_PORT")) + "/x", 0, 500, -1);
  EXPECT_EQ(static_cast<DWORD>(-1), down::HttpWorkerNN(part.get()));
  EXPECT_EQ(1, TraceCollector::Count("conn fail"));

  // A stop while waiting for the head or for the body ends the attempt
  // within a wait slice.
  down::MutableTestSettings().recvTimeoutMs = -1;
  for (const char* behaviour : {"stall/4000/", "silent/4000/", "paced/1/100/file/"}) {
    stop_ = 0;
    auto stalled = MakePart(FaultUrl(httptest::UniqueTag("stall"), behaviour), 0, 500, -1);
    HANDLE thread = CreateThread(nullptr, 0, down::HttpWorkerNN, stalled.get(), 0, nullptr);
    Sleep(300);
    const DWORD begin = GetTickCount();
    stop_ = 1;
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(thread, testtime::Scaled(2000))) << behaviour;
    EXPECT_LT(GetTickCount() - begin, 700u) << behaviour;
    CloseHandle(thread);
    EXPECT_EQ(-1, stalled->state);
    EXPECT_TRUE(HoldsOnly(0, 0));
  }
}

}  // namespace
