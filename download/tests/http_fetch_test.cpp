// Size queries, the whole-file fetch and the request sender against nginx and
// the fault peer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "download/failure.h"
#include "download/http_client.h"
#include "http_test_support.h"

namespace {

using httptest::FastSettings;
using httptest::FaultUrl;
using httptest::TraceCollector;

// Length of the file SetUp serves; every case expecting success compares against it.
constexpr size_t kFileSize = 3000;

// Each test serves a fresh 3000-byte file under a name carrying a unique tag, so files from
// different tests never collide. The settings and trace collector live as long as the test.
class HttpFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testpeers::Available());
    down::SetActivePolicy(down::kPlayPolicy);
    content_ = httptest::MakeBytes(kFileSize, 7);
    name_ = httptest::ServeFile("fetch-" + httptest::UniqueTag("f") + ".bin", content_);
  }

  // A fresh folder under the temp folder (not yet created).
  static std::string TempFolder(const char* what) {
    // GetTempPathA's result ends in a backslash, so the tag appends directly. The returned folder
    // also ends in one, so callers can add a file name straight away.
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + httptest::UniqueTag(what) + "\\";
  }

  // Any attributes at all mean the path exists, whether it is a file or a folder.
  static bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

  FastSettings settings_;
  TraceCollector trace_;
  down::StopFlag stop_{0};
  std::string content_;
  std::string name_;
};

// The exact bytes of the GET the client sends, header order included. Tests compare them byte for
// byte with what the fault peer recorded, so any change to the client's headers shows up here.
std::string GetTemplate(const std::string& path, const std::string& host) {
  return "GET " + path +
         " HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 7.0; "
         "Windows NT 5.1; Mozilla/4.0\r\nHost: " +
         host + "\r\nConnection: Keep-Alive\r\n\r\n";
}

// Builds a redirect chain: Repeat("redirect/301/", 5) gives five hops before the file.
std::string Repeat(const std::string& hop, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += hop;
  return out;
}

// Five 301 hops still reach the file but six fail, and a 302 is not followed. A Content-Length
// that is missing, negative or huge fails, while a lower-case header name is read. A head split
// across segments succeeds, a 3000-byte head passes and a 9000-byte head fails.
TEST_F(HttpFetchTest, SizeQueriesReadTheHeadOnly) {
  struct Case {
    std::string rest;  // behaviour path on the fault peer ("" = nginx)
    int64_t expected;
  } cases[] = {
      {"", kFileSize},
      {"file/" + name_, kFileSize},
      {"redirect/301/file/" + name_, kFileSize},
      {Repeat("redirect/301/", 5) + "file/" + name_, kFileSize},
      {Repeat("redirect/301/", 6) + "file/" + name_, -1},
      {"redirect/302/file/" + name_, -1},
      {"nolocation/301", -1},
      {"loop/" + name_, -1},
      {"cl/missing/" + name_, -1},
      {"cl/negative/" + name_, -1},
      {"cl/huge/" + name_, -1},
      {"cl/lower/" + name_, kFileSize},
      {"split/" + name_, kFileSize},
      {"longhead/3000/" + name_, kFileSize},
      {"longhead/9000/" + name_, -1},
      {"status/404/x", -1},
      {"status/500/x", -1},
      {"garbage/x", -1},
      {"file/missing-file.bin", -1},
  };
  for (const Case& c : cases) {
    // An empty rest asks nginx directly. Otherwise each case gets its own tag on the fault peer,
    // so no two cases share a path.
    const std::string url = c.rest.empty() ? httptest::NginxUrl(name_) : FaultUrl(httptest::UniqueTag("sz"), c.rest);
    EXPECT_EQ(c.expected, down::HttpGetSize(url.c_str(), &stop_)) << c.rest;
    // The stop-flag query and the plain query must agree on every case.
    EXPECT_EQ(c.expected, down::HttpGetSizePlain(url.c_str())) << c.rest;
  }
}

// The looping redirect must stop at the same bound as the 301 chain. The fault peer counts the
// requests made under the tag.
TEST_F(HttpFetchTest, RedirectLoopIsBounded) {
  const std::string tag = httptest::UniqueTag("loop");
  EXPECT_EQ(-1, down::HttpGetSizePlain(FaultUrl(tag, "loop/x").c_str()));
  EXPECT_EQ(6, httptest::RequestCount(tag)) << "the first request and five redirects";
}

TEST_F(HttpFetchTest, SizeQuerySendsTheGetTemplate) {
  const std::string tag = httptest::UniqueTag("tmpl");
  ASSERT_EQ(static_cast<int64_t>(kFileSize), down::HttpGetSizePlain(FaultUrl(tag, "file/" + name_).c_str()));
  // The recorded path begins with "/t-" and the tag, and the Host header is the bare address
  // without the port.
  EXPECT_EQ(GetTemplate("/t-" + tag + "/file/" + name_, "127.0.0.1"), httptest::LastRequest(tag));
}

// The plain query runs second, yet the failure record still holds the nginx target of the
// stop-flag query. The lock is held while the record is read.
TEST_F(HttpFetchTest, OnlyTheStopFlagQueryRecordsItsTarget) {
  const std::string url = httptest::NginxUrl(name_);
  const std::string plainUrl = FaultUrl(httptest::UniqueTag("plain"), "file/" + name_);
  ASSERT_EQ(static_cast<int64_t>(kFileSize), down::HttpGetSize(url.c_str(), &stop_));
  ASSERT_EQ(static_cast<int64_t>(kFileSize), down::HttpGetSizePlain(plainUrl.c_str()));
  down::FailureRecordLock hold;
  const down::DownFailureInfo& info = down::DownFailureRecord();
  EXPECT_EQ(L"127.0.0.1", info.servername);
  EXPECT_EQ(testpeers::Port("NGINX_PORT"), info.port);
  EXPECT_EQ(base::NarrowToWide(url, CP_ACP), info.url);
}

TEST_F(HttpFetchTest, StoppedOrUnreachableSizeQueryFails) {
  const std::string url = httptest::NginxUrl(name_);
  // A null stop flag makes the query fail just as a raised flag does.
  EXPECT_EQ(-1, down::HttpGetSize(url.c_str(), nullptr));
  stop_ = 1;
  EXPECT_EQ(-1, down::HttpGetSize(url.c_str(), &stop_));
  const std::string dead = "http://127.0.0.1:" + std::to_string(testpeers::Port("CLOSED_PORT")) + "/x";
  EXPECT_EQ(-1, down::HttpGetSizePlain(dead.c_str()));
  EXPECT_EQ(-1, down::HttpGetSizePlain("http://no-such-host.invalid/x"));
}

// Entries are separated by CRLF, and the last one may lack it. One missing file or one ftp entry
// makes the whole list -1, while "not-a-url" adds nothing and is traced once. A raised stop flag
// fails the list.
TEST_F(HttpFetchTest, ListSizeAddsUpAndFailsAsAWhole) {
  const std::string a = httptest::NginxUrl(name_);
  const std::string b = httptest::NginxUrl(httptest::ServeFile("list-" + name_, std::string(1234, 'b')));
  const std::string missing = httptest::NginxUrl("no-such-" + name_);
  struct Case {
    std::string list;
    int64_t expected;
  } cases[] = {
      {a + "\r\n", static_cast<int64_t>(kFileSize)},
      {a + "\r\n" + b + "\r\n", static_cast<int64_t>(kFileSize) + 1234},
      {a + "\r\n" + b, static_cast<int64_t>(kFileSize) + 1234},
      {a + "\r\n" + missing + "\r\n", -1},
      {a + "\r\nftp://127.0.0.1/x\r\n", -1},
      {a + "\r\nnot-a-url\r\n", static_cast<int64_t>(kFileSize)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, down::GetUrlListSize(c.list.c_str(), &stop_)) << c.list;
  EXPECT_EQ(1, TraceCollector::Count("JudgeProtocol null\n"));
  stop_ = 1;
  EXPECT_EQ(-1, down::GetUrlListSize((a + "\r\n").c_str(), &stop_));
}

// Progress callback state, reset before each case so that the last percent and the call count
// belong to that case alone.
double g_lastPercent = -1;
int g_progressCalls = 0;
void NoteProgress(double percent) {
  g_lastPercent = percent;
  ++g_progressCalls;
}

// A 700000-byte file must arrive intact across many reads, and a name with a blank must be
// fetched. Trickled, split, long-headed, lower-case-length and redirected answers must all be
// written exactly.
TEST_F(HttpFetchTest, WholeFileFetchStreamsIntoTheFile) {
  const std::string big = httptest::MakeBytes(700000, 9);
  const std::string bigName = httptest::ServeFile("big-" + name_, big);
  const std::string blankName = httptest::ServeFile("with blank " + name_, content_);
  struct Case {
    std::string url;
    const std::string* expected;
  } cases[] = {
      {httptest::NginxUrl(bigName), &big},
      {httptest::NginxUrl(blankName), &content_},
      {FaultUrl(httptest::UniqueTag("gf"), "redirect/301/file/" + name_), &content_},
      {FaultUrl(httptest::UniqueTag("gf"), "split/" + name_), &content_},
      {FaultUrl(httptest::UniqueTag("gf"), "longhead/3000/" + name_), &content_},
      {FaultUrl(httptest::UniqueTag("gf"), "cl/lower/" + name_), &content_},
      {FaultUrl(httptest::UniqueTag("gf"), "trickle/5/" + name_), &content_},
      // Without a length the body is the file when it ends at the size asked for.
      {FaultUrl(httptest::UniqueTag("gf"), "unsized/0/" + name_), &content_},
      {FaultUrl(httptest::UniqueTag("gf"), "unsized/0/" + bigName), &big},
  };
  for (const Case& c : cases) {
    // The "sub" folder does not exist yet, so HttpGetToFile must create the folder chain itself.
    const std::string folder = TempFolder("getfile") + "sub\\";
    const std::string path = folder + "out.bin";
    g_lastPercent = -1;
    g_progressCalls = 0;
    ASSERT_TRUE(down::HttpGetToFile(c.url.c_str(), folder.c_str(), path.c_str(), &NoteProgress)) << c.url;
    std::string written;
    ASSERT_TRUE(httptest::ReadWholeFile(path, &written));
    EXPECT_TRUE(written == *c.expected) << c.url << ": " << written.size() << " bytes";
    // The last progress report must be exactly 100, not merely close to it.
    EXPECT_EQ(100.0, g_lastPercent) << c.url;
    EXPECT_GE(g_progressCalls, 1);
  }
}

// Every failure, whether a 302, a loop, a dropped connection, a wrong or missing length, an
// unsized body of the wrong size, a transfer coding, an over-long head, a 404 or a closed port,
// must leave no output file.
TEST_F(HttpFetchTest, WholeFileFetchFailuresLeaveNoFile) {
  const std::string bigName = httptest::ServeFile("big-" + name_, httptest::MakeBytes(100000, 9));
  const std::string cases[] = {
      FaultUrl(httptest::UniqueTag("gx"), "redirect/302/file/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "loop/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "drop/1000/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "cl/wrong/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "cl/missing/" + name_),
      // A body without a length that goes on past the size asked for, or ends before it.
      FaultUrl(httptest::UniqueTag("gx"), "unsized/1000/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "unsized/1/" + bigName),
      FaultUrl(httptest::UniqueTag("gx"), "unsized/-1000/" + name_),
      // A transfer coding beside the file's Content-Length (the size query's answer too).
      FaultUrl(httptest::UniqueTag("gx"), "codinglen/chunked/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "codinglen/gzip/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "longhead/9000/" + name_),
      FaultUrl(httptest::UniqueTag("gx"), "status/404/" + name_),
      "http://127.0.0.1:" + std::to_string(testpeers::Port("CLOSED_PORT")) + "/x",
  };
  for (const std::string& url : cases) {
    const std::string folder = TempFolder("getfail");
    const std::string path = folder + "out.bin";
    EXPECT_FALSE(down::HttpGetToFile(url.c_str(), folder.c_str(), path.c_str(), nullptr)) << url;
    EXPECT_FALSE(Exists(path)) << url;
  }
}

// A null URL, a null or empty folder and an ftp URL are refused, and no file is created.
TEST_F(HttpFetchTest, WholeFileFetchRefusesBadArguments) {
  const std::string url = httptest::NginxUrl(name_);
  const std::string folder = TempFolder("getargs");
  const std::string path = folder + "out.bin";
  EXPECT_FALSE(down::HttpGetToFile(nullptr, folder.c_str(), path.c_str(), nullptr));
  EXPECT_FALSE(down::HttpGetToFile(url.c_str(), nullptr, path.c_str(), nullptr));
  EXPECT_FALSE(down::HttpGetToFile(url.c_str(), "", path.c_str(), nullptr));
  EXPECT_FALSE(down::HttpGetToFile(("ftp://127.0.0.1/" + name_).c_str(), folder.c_str(), path.c_str(), nullptr));
  EXPECT_FALSE(Exists(path));
}

// The second argument picks the method: 1 sends a GET and 0 sends a POST with the given body. The
// URL-only call also sends a GET. The space in the query is sent as %20. The test waits for the
// request count because the sender returns without reading an answer.
TEST_F(HttpFetchTest, RequestSenderSendsGetOrPostAndDropsTheAnswer) {
  const std::string getTag = httptest::UniqueTag("sendget");
  ASSERT_TRUE(down::SendHttpRequest(FaultUrl(getTag, "status/200/p.php?a=1&b=x y").c_str(), 1, nullptr));
  ASSERT_EQ(1, httptest::WaitRequestCount(getTag, 1));
  EXPECT_EQ(GetTemplate("/t-" + getTag + "/status/200/p.php?a=1&b=x%20y", "127.0.0.1"),
            httptest::LastRequest(getTag));

  const std::string onlyGetTag = httptest::UniqueTag("sendget1");
  ASSERT_TRUE(down::SendHttpRequest(FaultUrl(onlyGetTag, "status/200/q.php").c_str()));
  ASSERT_EQ(1, httptest::WaitRequestCount(onlyGetTag, 1));
  EXPECT_EQ(GetTemplate("/t-" + onlyGetTag + "/status/200/q.php", "127.0.0.1"), httptest::LastRequest(onlyGetTag));

  const std::string postTag = httptest::UniqueTag("sendpost");
  ASSERT_TRUE(down::SendHttpRequest(FaultUrl(postTag, "status/200/r.php").c_str(), 0, "k=v&n=2"));
  ASSERT_EQ(1, httptest::WaitRequestCount(postTag, 1));
  // Content-Length 7 is the length of "k=v&n=2", placed after Accept-Language.
  EXPECT_EQ("POST /t-" + postTag +
                "/status/200/r.php HTTP/1.1\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Length: 7\r\n"
                "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1; Mozilla/4.0\r\nHost: "
                "127.0.0.1\r\nConnection: Keep-Alive\r\n\r\nk=v&n=2",
            httptest::LastRequest(postTag));
}

TEST_F(HttpFetchTest, RequestSenderRefusalsAndUnreachableHosts) {
  const std::string bigTag = httptest::UniqueTag("sendbig");
  // A 4000-byte body, a CRLF inside the URL and a URL without a slash after the host are each
  // refused before anything is sent.
  EXPECT_FALSE(down::SendHttpRequest(FaultUrl(bigTag, "status/200/r.php").c_str(), 0, std::string(4000, 'x').c_str()));
  const std::string injectTag = httptest::UniqueTag("sendcrlf");
  EXPECT_FALSE(down::SendHttpRequest(FaultUrl(injectTag, "p.php?a=1\r\nX-Evil: 1").c_str(), 1, nullptr));
  EXPECT_FALSE(down::SendHttpRequest("http://no-slash-behind-host"));
  // Unreachable: true after the tries, as the sender never waits for an answer.
  const std::string dead = "http://127.0.0.1:" + std::to_string(testpeers::Port("CLOSED_PORT")) + "/x.php";
  EXPECT_TRUE(down::SendHttpRequest(dead.c_str(), 1, nullptr));
  EXPECT_TRUE(down::SendHttpRequest(dead.c_str(), 0, "a=1"));
  EXPECT_TRUE(down::SendHttpRequest("http://no-such-host.invalid/x.php"));
  // Gives any stray request time to reach the peer before the counts are checked for zero.
  Sleep(200);
  EXPECT_EQ(0, httptest::RequestCount(bigTag));
  EXPECT_EQ(0, httptest::RequestCount(injectTag));
}

}  // namespace
